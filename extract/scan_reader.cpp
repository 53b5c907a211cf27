/*
 * Loads one page of a file as an image together with its resolution, if that can be known. The
 * first bytes decide the path: a PDF is read whole and drawn by pdfPage, while other files go to
 * Qt's image reader. The resolution is the drawing's own for a PDF, comes from the header bytes
 * for PNG and JPEG, and from the reader's dots per metre for the rest. Failures return early with
 * a message in *error and no image set.
 */
#include "scan_reader.h"

#include "pdf_page_reader.h"
#include "scan_resolution.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace chopmark::extract {

namespace {

constexpr double kPdfDpi = 300;
// A page drawn larger than this on a side would need gigabytes; such a page is drawn coarser.
constexpr double kMaxPdfSide = 16000;
constexpr qint64 kHeaderBytes = 1 << 20;

QString shownName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Expects page to be at least 1 and error to be non-null; readScan sees to both.
Scan pdfPage(const QString& path, const QByteArray& bytes, int page, QString* error)
{
    Scan scan;
    const pdfpages::OpenedPages document = pdfpages::openPdfPages(bytes);
    if (!document.pages) {
        *error = document.moduleMissing
            ? document.error
            : QStringLiteral("无法读取 PDF 文件“%1”：文件损坏、加密或不是 PDF").arg(shownName(path));
        return scan;
    }
    if (page > document.pages->pageCount()) {
        *error = QStringLiteral("PDF 文件“%1”没有第 %2 页（共 %3 页）")
                     .arg(shownName(path))
                     .arg(page)
                     .arg(document.pages->pageCount());
        return scan;
    }
    const QSizeF points = document.pages->shownSizePoints(page - 1);
    double dpi = kPdfDpi;
    const double side = std::max(points.width(), points.height());
    if (side <= 0) {
        *error = QStringLiteral("PDF 文件“%1”的第 %2 页没有大小").arg(shownName(path)).arg(page);
        return scan;
    }
    // Sizes are in points, 72 to the inch, so the cap takes effect above 3840 points: a side of
    // 7200 is drawn at 160 dpi. The check above keeps side from being zero here.
    dpi = std::min(dpi, kMaxPdfSide * 72 / side);
    const QImage drawn = document.pages->picture(page - 1, dpi);
    if (drawn.isNull()) {
        *error = QStringLiteral("无法绘制 PDF 文件“%1”的第 %2 页").arg(shownName(path)).arg(page);
        return scan;
    }
    // The page's paper is white wherever the PDF leaves it bare.
    QImage paper(drawn.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, drawn);
    painter.end();
    const int dotsPerMetre = int(std::lround(dpi / 0.0254));
    paper.setDotsPerMeterX(dotsPerMetre);
    paper.setDotsPerMeterY(dotsPerMetre);
    scan.image = paper;
    scan.dpi = dpi;
    return scan;
}

} // namespace

Scan readScan(const QString& path, int page, QString* error)
{
    // Gives the messages somewhere to go, so the code below can write to *error without asking.
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    page = std::max(page, 1);
    Scan scan;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开扫描文件“%1”：%2").arg(shownName(path), file.errorString());
        return scan;
    }
    const QByteArray head = file.read(kHeaderBytes);
    if (head.startsWith("%PDF")) {
        // The file position already stands behind head, so readAll delivers only the rest.
        const QByteArray whole = head + file.readAll();
        return pdfPage(path, whole, page, error);
    }
    file.close();

    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The reader counts images from 0. Page 1 makes no jump, so a format that cannot jump still
    // yields its first image.
    if (page > 1 && !reader.jumpToImage(page - 1)) {
        *error = QStringLiteral("扫描文件“%1”没有第 %2 页").arg(shownName(path)).arg(page);
        return scan;
    }
    // Asked before reading: the reader forgets the format once it has read an EXIF block.
    const QByteArray format = reader.format();
    QImage image = reader.read();
    if (image.isNull()) {
        *error = QStringLiteral("无法读取扫描文件“%1”：%2").arg(shownName(path), reader.errorString());
        return scan;
    }
    scan.image = image;
    // A Qt image carries dots per metre even when its file states none, so for these formats the
    // header itself is asked.
    if (format == "png" || format == "jpeg" || format == "jpg")
        scan.dpi = statedDpi(head);
    else if (image.dotsPerMeterX() > 0)
        scan.dpi = plausibleDpi(image.dotsPerMeterX() * 0.0254);
    return scan;
}

} // namespace chopmark::extract
