// Paints the program's icon into a freedesktop icon-theme tree at build time,
// so that every installed size and the scalable SVG come from the same
// drawing as the window's own icon, and none is a picture kept by hand.
//
//   make_icons OUTPUT_DIR ICON_NAME SIDE...
//
// writes OUTPUT_DIR/SIDExSIDE/apps/ICON_NAME.png for each SIDE and
// OUTPUT_DIR/scalable/apps/ICON_NAME.svg.

#include "app_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStringList>
#include <QSvgGenerator>

#include <cstdio>

namespace {

// The SVG is drawn on this grid; any side would do, this one keeps the
// coordinates in the file whole numbers for the common sizes.
constexpr int kSvgSide = 128;

// Qt's notes about the build machine's session (no runtime folder, the
// offscreen platform) are noise in a build log; its errors are not.
void keepQtErrorsOnly(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "make_icons: %s\n", qPrintable(message));
}

bool fail(const QString& message)
{
    std::fprintf(stderr, "make_icons: %s\n", qPrintable(message));
    return false;
}

bool makeFolder(const QString& folder)
{
    return QDir().mkpath(folder) || fail(QStringLiteral("cannot make the folder %1").arg(folder));
}

bool writePng(const QString& path, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    chopmark::render::paintAppIcon(painter, side);
    painter.end();
    // Through QSaveFile, so that an interrupted build never leaves half an
    // icon that the next build would take as up to date.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return fail(QStringLiteral("cannot write %1").arg(path));
    return true;
}

bool writeSvg(const QString& path, const QString& title)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1").arg(path));
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(QSize(kSvgSide, kSvgSide));
    generator.setViewBox(QRect(0, 0, kSvgSide, kSvgSide));
    generator.setTitle(title);
    generator.setDescription(QStringLiteral("A round red seal with a star and a character"));
    QPainter painter;
    if (!painter.begin(&generator))
        return fail(QStringLiteral("cannot paint into %1").arg(path));
    chopmark::render::paintAppIcon(painter, kSvgSide);
    painter.end();
    if (!file.commit())
        return fail(QStringLiteral("cannot write %1").arg(path));
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(keepQtErrorsOnly);
    // A Gui application so that the SVG's drawing state carries a real
    // default font rather than an empty family of size -1.
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fputs("usage: make_icons OUTPUT_DIR ICON_NAME SIDE...\n", stderr);
        return 2;
    }
    const QString root = args.at(1);
    const QString name = args.at(2);

    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int side = args.at(i).toInt(&ok);
        if (!ok || side < 1 || side > 1024) {
            std::fprintf(stderr, "make_icons: not a size in pixels: %s\n", qPrintable(args.at(i)));
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(side);
        if (!makeFolder(folder) || !writePng(QStringLiteral("%1/%2.png").arg(folder, name), side))
            return 1;
    }
    const QString scalable = root + QStringLiteral("/scalable/apps");
    if (!makeFolder(scalable) || !writeSvg(QStringLiteral("%1/%2.svg").arg(scalable, name), name))
        return 1;
    return 0;
}
