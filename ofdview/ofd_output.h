#pragma once

#include "ofd_view.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace chopmark::ofdview {

// One page on white paper at dpi (dots per inch), its dots-per-metre set so
// that it prints at the page's size. A null image when the page would pass
// 20000 dots on a side or dpi is not in 1..2400.
[[nodiscard]] QImage pageImage(const OfdView& view, int index, double dpi);

// The whole document as a PDF: each page at its own size, text as text
// (selectable, the fonts embedded), paths as paths, pictures as pictures,
// the seals where they show. Empty with error set when it cannot be made.
struct PdfMade {
    QByteArray pdf;
    QString error;
};
[[nodiscard]] PdfMade documentPdf(const OfdView& view);

} // namespace chopmark::ofdview
