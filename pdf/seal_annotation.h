#pragma once

#include "affine.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <initializer_list>
#include <optional>

namespace chopmark::pdf {

class IncrementalUpdate;

// The first page of a one-page PDF (the seal's own) as a form XObject of
// document, or a null handle when it cannot be read. seal must stay alive
// until the document is written.
[[nodiscard]] QPDFObjectHandle importFirstPageAsForm(QPDF& document, QPDF& seal);

// The form's /BBox as a rectangle, y up.
[[nodiscard]] QRectF formBox(QPDFObjectHandle form);

// Where a seal's form goes on a page: the matrix from the form's space into
// the page's user space, and, for a slice of the cross-page seal, the part
// of the form (its space) that shows.
struct FormPlacement {
    Affine matrix;
    std::optional<QRectF> clip;
};

// An appearance stream that draws form where placement says: its /BBox is
// the part that shows, its /Matrix the placement, so a viewer lays it on
// exactly the annotation's /Rect (appearanceRect). inkBlend multiplies the
// seal with the page like ink.
[[nodiscard]] QPDFObjectHandle appearanceForm(
    QPDF& document, QPDFObjectHandle form, const FormPlacement& placement, bool inkBlend);

// The annotation rectangle for such an appearance: its box as placed, in
// the page's user space.
[[nodiscard]] QRectF appearanceRect(QPDFObjectHandle form, const FormPlacement& placement);

// A PDF number: fixed notation, since PDF has no exponents.
[[nodiscard]] std::string pdfNumber(double value);
// An array of such numbers ([a b c d] for a rectangle, six for a matrix).
[[nodiscard]] QPDFObjectHandle numberArray(std::initializer_list<double> values);

// Adds annotation (an indirect dictionary) to the page's /Annots, naming
// to update what changed (the page, or its /Annots array when that is an
// object of its own).
void addToAnnots(QPDFObjectHandle page, QPDFObjectHandle annotation, IncrementalUpdate* update);

// A stamp annotation that shows the seal: printed, locked against moving
// and deleting, drawn by its appearance alone.
[[nodiscard]] QPDFObjectHandle sealStampAnnotation(
    QPDF& document, QPDFObjectHandle page, QPDFObjectHandle appearance, const QRectF& rect);

} // namespace chopmark::pdf
