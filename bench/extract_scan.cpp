// The seal taken off a scan as the command line does it, one process per
// scan, so that bench/extract_ratio.py can time it beside a Python peer.
//   extract_scan SCAN OUT.png          the seal, upright at its true size
//   extract_scan --make-scan OUT.jpg   an A4 page at 300 dpi with a 公章 over printed text
#include "design_painter.h"
#include "design_presets.h"
#include "scan_reader.h"
#include "seal_extraction.h"

#include <QGuiApplication>
#include <QPainter>

#include <cstdio>

namespace {

int makeScan(const QString& path)
{
    constexpr double kDpi = 300;
    const double perMm = kDpi / 25.4;
    QImage page(QSize(2480, 3508), QImage::Format_RGB32);
    page.fill(QColor(0xf3, 0xec, 0xd8));
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(perMm, perMm);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(4);
    painter.setFont(font);
    for (double y = 20; y < 280; y += 8)
        painter.drawText(QPointF(20, y),
            QStringLiteral("本合同自双方签字盖章之日起生效，一式两份，甲乙双方各执一份，具有同等法律效力。"));
    auto design = *chopmark::design::findPreset(QStringLiteral("official"));
    design.main.text = QStringLiteral("北京星辰科技有限公司");
    design.paper = chopmark::design::Paper::Transparent;
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.translate(150, 240);
    painter.rotate(-8);
    chopmark::render::paintDesign(painter, design);
    painter.end();
    page.setDotsPerMeterX(int(kDpi / 0.0254 + 0.5));
    page.setDotsPerMeterY(int(kDpi / 0.0254 + 0.5));
    return page.save(path, "JPEG", 85) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--make-scan"))
        return makeScan(args[2]);
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: extract_scan SCAN OUT.png | --make-scan OUT.jpg\n");
        return 2;
    }
    QString error;
    const chopmark::extract::Scan scan = chopmark::extract::readScan(args[1], 1, &error);
    if (scan.image.isNull()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const chopmark::extract::ExtractedSeal seal = chopmark::extract::extractSeal(scan, {});
    if (!seal.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(seal.error));
        return 1;
    }
    return seal.seal.save(args[2], "PNG") ? 0 : 1;
}
