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
    Straddle, // 骑缝章: one slice per chosen page at its right (or left) edge, in page order
};

// The edge of the pages the cross-page seal straddles.
enum class StraddleEdge { Right, Left };

// A seal's centre on one page, in mm from the top-left corner of the page
// as shown (found text, a plan's entry).
struct PagePlace {
    int page = 1; // counted from 1
    QPointF centreMm;
    friend bool operator==(const PagePlace&, const PagePlace&) = default;
};

// Natural variation: each placement turned by up to ±degrees and moved by
// up to ±mm in x and in y, different on every page, the same for the same
// seed.
struct Variation {
    double degrees = 0;
    double mm = 0;
    quint64 seed = 0;
    [[nodiscard]] bool active() const { return degrees > 0 || mm > 0; }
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
    // Whole: when not empty, the seal goes exactly at these places (each
    // page may appear more than once), and pages and centreMm are not used.
    std::vector<PagePlace> places;
    // Straddle: the height of the seal's centre in mm from the top of each
    // page as shown; the middle of each page when not given.
    std::optional<double> straddleYMm;
    StraddleEdge straddleEdge = StraddleEdge::Right;
    // Straddle: the most pages one seal spans; 0 for as many as keep every
    // slice at least kNarrowestSliceMm of the seal's width. A longer document gets a whole
    // seal per group of pages: the fewest groups, as equal as can be (sizes
    // differ by one page at most), in page order.
    int straddleMaxPages = 0;
    // Each whole seal, and each group's cross-page seal as one (its slices
    // turned alike so they still join; moved along the edge only), turned
    // about its centre and moved as vary says; the numbers depend on the
    // seed, the seal's place in stampPdfAll, the page and the placement.
    Variation vary;
    // Multiplies the seal with the page below like ink instead of covering it.
    bool inkBlend = false;
    // Where the seal lies on its own PDF page, in mm from that page's top-left
    // corner; its centre is put at the position, its width is what the
    // cross-page slices share. Empty: the whole page of the seal's PDF.
    QRectF sealBoxMm;
    // Leaves out the seal that a signature will show as its widget's
    // appearance (on the first chosen page or the first of places, or the
    // last slice of the cross-page seal's last group) and hands back where
    // it goes (StampResult::signatureSeal). That group is moved by vary
    // but not turned: a widget shows an upright part of the seal.
    bool sealForSignature = false;
};

inline constexpr double kNarrowestSliceMm = 2;

// The groups a cross-page seal over pageCount pages is split into, each
// the number of pages one seal spans, in page order: the fewest groups of
// at most maxPages pages (0 or less: one group), their sizes differing by
// one at most, the larger first. No group is left with a single page where
// there are 2 pages or more: rather one page more than maxPages in some.
[[nodiscard]] std::vector<int> straddleGroups(int pageCount, int maxPages);

// Where the seal left out for the signature goes.
struct SignatureSeal {
    int page = 0; // counted from 1
    pdf::FormPlacement placement; // from the seal PDF's page space into that page's user space
};

struct StampResult {
    QByteArray pdf; // the stamped document; empty on a refusal
    QString error; // one Chinese line saying why, when pdf is empty
    std::optional<SignatureSeal> signatureSeal; // with StampRequest::sealForSignature
    // The stamps went in as annotations, because the document was signed
    // (they always go in a revision appended to it, unless it was repaired).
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
// outlines, metadata, encryption) is kept. The document is not rewritten:
// the seals go in a revision appended to it, every earlier byte kept, as
// part of the pages' content, or, in a signed document, as stamp
// annotations, so that its signatures still hold. Only an unsigned document
// that needed repair to open is written anew, repaired. Refused with a message and no
// output: a file that is not a PDF or is damaged beyond repair, a signed
// document that would need repair, a certified document that allows no
// change (or, allowing signatures only, a seal that is not a signature's),
// an encrypted document without its password or whose owner forbids
// changes, a page that does not exist, a position off the page, a
// cross-page seal on fewer than two pages. The caller writes the bytes
// (files::writeFileSafely).
[[nodiscard]] StampResult stampPdf(const QByteArray& sealPdf, const StampRequest& request);

// Several seals in one pass, each with its own seal PDF and placement (the
// document, password and sealForSignature of the first request are the
// ones that count; sealForSignature concerns the first seal). Refused as
// stampPdf, naming the seal (counted from 1) when there are several:
// "第 2 个印章：第 9 页不存在：文档只有 4 页". The same seals and requests
// give the same bytes (a document written anew gets an ID made from its
// content; an appended revision and an encrypted document keep the
// document's own ID, and new strings are encrypted afresh).
struct SealOnDocument {
    QByteArray sealPdf;
    StampRequest request;
};
[[nodiscard]] StampResult stampPdfAll(const std::vector<SealOnDocument>& seals);

} // namespace chopmark::stamp
