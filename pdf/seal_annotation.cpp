/*
 * Builds the PDF objects that show a seal on a page. The seal's first page is imported as a form
 * XObject, appearanceForm wraps it in a second form carrying the placement, and
 * sealStampAnnotation hangs that on a stamp annotation. The caller then passes the annotation to
 * addToAnnots, as creating it does not attach it to the page. Rectangles are kept y up throughout,
 * so a QRectF's top is its lower edge.
 */
#include "seal_annotation.h"

#include "incremental_update.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <cstdio>

namespace chopmark::pdf {
namespace {

// Print (4) and Locked (128): shown on paper, and not to be moved or
// deleted by a viewer's hand.
constexpr int kSealAnnotationFlags = 4 | 128;

QPDFObjectHandle rectangleArray(const QRectF& r)
{
    // With y up, top() is the smaller y, which gives the order PDF expects: lower left corner,
    // then upper right.
    return numberArray({ r.left(), r.top(), r.right(), r.bottom() });
}

} // namespace

std::string pdfNumber(double value)
{
    // A tiny negative value would otherwise print as -0.000000 and end up as -0.
    if (std::abs(value) < 1e-9)
        value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string result(text);
    // The decimal point stops the trimming, so zeros of the whole part survive: 12.500000 becomes
    // 12.5, and 100.000000 becomes 100. and then 100.
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.')
        result.pop_back();
    return result;
}

QPDFObjectHandle numberArray(std::initializer_list<double> values)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (const double value : values)
        array.appendItem(QPDFObjectHandle::parse(pdfNumber(value)));
    return array;
}

QPDFObjectHandle importFirstPageAsForm(QPDF& document, QPDF& seal)
{
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(seal).getAllPages();
    if (pages.empty())
        return {};
    // copyForeignObject brings along what the form refers to, such as its fonts and images.
    return document.copyForeignObject(pages.front().getFormXObjectForPage());
}

QRectF formBox(QPDFObjectHandle form)
{
    QPDFObjectHandle box = form.getDict().getKey("/BBox");
    if (!box.isRectangle())
        return {};
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    // A PDF rectangle may name any two opposite corners, hence normalized().
    return QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury)).normalized();
}

QRectF appearanceRect(QPDFObjectHandle form, const FormPlacement& placement)
{
    // This must choose the same box as appearanceForm. A viewer fits the transformed /BBox into
    // /Rect, so a different choice would stretch or shift the seal.
    const QRectF shown = placement.clip.value_or(formBox(form));
    return placement.matrix.mapRect(shown);
}

QPDFObjectHandle appearanceForm(QPDF& document, QPDFObjectHandle form, const FormPlacement& placement, bool inkBlend)
{
    // The clip needs no drawing operators, since a form's /BBox clips what it draws. Several
    // slices can thus refer to one imported form, each with its own box.
    const QRectF shown = placement.clip.value_or(formBox(form));
    const Affine& m = placement.matrix;
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Seal", form);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    std::string content = "q\n";
    // Multiply is set between q and Q, before Do, so it applies to the seal's drawing.
    if (inkBlend) {
        resources.replaceKey("/ExtGState", QPDFObjectHandle::parse("<< /Ink << /Type /ExtGState /BM /Multiply >> >>"));
        content += "/Ink gs\n";
    }
    content += "/Seal Do\nQ\n";
    QPDFObjectHandle appearance = QPDFObjectHandle::newStream(&document, content);
    QPDFObjectHandle dictionary = appearance.getDict();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dictionary.replaceKey("/BBox", rectangleArray(shown));
    dictionary.replaceKey("/Matrix", numberArray({ m.a, m.b, m.c, m.d, m.e, m.f }));
    dictionary.replaceKey("/Resources", resources);
    return appearance;
}

void addToAnnots(QPDFObjectHandle page, QPDFObjectHandle annotation, IncrementalUpdate* update)
{
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (annots.isArray()) {
        annots.appendItem(annotation);
        // An array that is an object of its own can be written again without the page; a direct
        // one is part of the page, so the page has to be named.
        if (update)
            update->changed(annots.isIndirect() ? annots : page);
        return;
    }
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({ annotation }));
    if (update)
        update->changed(page);
}

QPDFObjectHandle sealStampAnnotation(
    QPDF& document, QPDFObjectHandle page, QPDFObjectHandle appearance, const QRectF& rect)
{
    QPDFObjectHandle annotation = QPDFObjectHandle::newDictionary();
    annotation.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annotation.replaceKey("/Subtype", QPDFObjectHandle::newName("/Stamp"));
    annotation.replaceKey("/Rect", rectangleArray(rect));
    annotation.replaceKey("/F", QPDFObjectHandle::newInteger(kSealAnnotationFlags));
    annotation.replaceKey("/P", page);
    annotation.replaceKey("/Contents", QPDFObjectHandle::newUnicodeString("印章"));
    QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
    states.replaceKey("/N", appearance);
    annotation.replaceKey("/AP", states);
    // The annotation is made indirect so that /Annots holds a reference to it, as addToAnnots
    // expects.
    return document.makeIndirectObject(annotation);
}

} // namespace chopmark::pdf
