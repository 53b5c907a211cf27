// Qt's own PDF renderer drawing one page to a PNG, as chopmark-render
// --render draws an OFD page: the peer that ofd_render_ratio.py measures
// against, a process doing the same job from the PDF of the same document.
//   qtpdf_render IN.pdf PAGE DPI OUT.png     (PAGE from 1)
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>

#include <cmath>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: qtpdf_render IN.pdf PAGE DPI OUT.png\n");
        return 2;
    }
    // The same platform as chopmark-render's, so that both start alike.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    const int page = QByteArray(argv[2]).toInt() - 1;
    const double dpi = QByteArray(argv[3]).toDouble();
    QPdfDocument document;
    if (document.load(QString::fromLocal8Bit(argv[1])) != QPdfDocument::Error::None || page < 0
        || page >= document.pageCount() || !(dpi > 0)) {
        std::fprintf(stderr, "qtpdf_render: cannot load page %s of %s\n", argv[2], argv[1]);
        return 1;
    }
    const QSizeF points = document.pagePointSize(page);
    const QSize dots(
        int(std::ceil(points.width() * dpi / 72 - 1e-6)), int(std::ceil(points.height() * dpi / 72 - 1e-6)));
    QImage image = document.render(page, dots);
    if (image.isNull())
        return 1;
    // On white paper, as the OFD side draws it.
    QImage paper(image.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    {
        QPainter painter(&paper);
        painter.drawImage(0, 0, image);
    }
    const int dotsPerMetre = int(std::lround(dpi / 0.0254));
    paper.setDotsPerMeterX(dotsPerMetre);
    paper.setDotsPerMeterY(dotsPerMetre);
    return paper.save(QString::fromLocal8Bit(argv[4]), "PNG") ? 0 : 1;
}
