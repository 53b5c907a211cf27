#pragma once

#include "page_list.h"
#include "seal_annotation.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace chopmark::stamp {

enum class StampMode {
    Whole, // the whole seal on every chosen page, its centre at centreMm
    Straddle, // 骑缝章: one slice per chosen page at its right edge, in page order
};

struct StampRequest {
    QByteArray document; // the PDF to stamp, as read from its file
    QString password; // opens an encrypted document; empty for none
    // Whole: must name at least one page. Straddle: empty means every page.
    PageList pages;
    StampMode mode = StampMode::Whole;
    // Whole: the seal's centre in mm from the top-left corner of the page as
    // a viewer shows it (its /Rotate and crop box taken into account).
    QPointF centreMm;
    // Straddle: the height of the seal's centre in mm from the top of each
    // page as shown; the middle of each page when not given.
    std::optional<double> straddleYMm;
    // Multiplies the seal with the page below like ink instead of covering it.
    bool inkBlend = false;
    // Where the seal lies on its own PDF page, in mm from that page's top-left
    // corner; its centre is put at the position, its width is what the
    // cross-page slices share. Empty: the whole page of the seal's PDF.
    QRectF sealBoxMm;
    // Leaves out the seal that a signature will show as its widget's
    // appearance (on the first chosen page, or the cross-page seal's last
    // slice) and hands back where it goes (StampResult::signatureSeal).
    bool sealForSignature = false;
};

// Where the seal left out for the signature goes.
struct SignatureSeal {
    int page = 0; // counted from 1
    pdf::FormPlacement placement; // from the seal PDF's page space into that page's user space
};

struct StampResult {
    QByteArray pdf; // the stamped document; empty on a refusal
    QString error; // one Chinese line saying why, when pdf is empty
    std::optional<SignatureSeal> signatureSeal; // with StampRequest::sealForSignature
    // The stamps went in as annotations of a new revision appended to the
    // document, because it was signed.
    bool incremental = false;
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// The size of each page as a viewer shows it, in mm; empty when the
// document does not open with the password.
[[nodiscard]] std::vector<QSizeF> pageSizesMm(const QByteArray& pdf, const QByteArray& password);

// Puts the one-page seal PDF (see-through paper, vectors: see stamp_seal.h)
// on the chosen pages of request.document as one form XObject shared by
// every page, on top of each page's content, at true size whatever the page
// size. The rest of the document (content, text, annotations, form fields,
// outlines, metadata, encryption) is kept. A signed document is never
// rewritten: the seals go in as stamp annotations in a revision appended to
// it, so that its signatures still hold. Refused with a message and no
// output: a file that is not a PDF or is damaged beyond repair, a signed
// document that would need repair, a certified document that allows no
// change (or, allowing signatures only, a seal that is not a signature's),
// an encrypted document without its password or whose owner forbids
// changes, a page that does not exist, a position off the page, a
// cross-page seal on fewer than two pages. The caller writes the bytes
// (files::writeFileSafely).
[[nodiscard]] StampResult stampPdf(const QByteArray& sealPdf, const StampRequest& request);

} // namespace chopmark::stamp
