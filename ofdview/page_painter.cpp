/*
 * Walks the XML of one document page and draws it on a QPainter. page() reads the page and its
 * templates, pageRoot() goes through their layers, objects() and object() recurse through blocks
 * and composite units, and the leaf methods draw text, paths and pictures. Transforms and a
 * DrawStyle travel down as arguments, while clip and opacity live in the painter between save()
 * and restore(). Resources named by a page or template gather in resources_; decoded pictures and
 * fonts are shared through ViewResources. Many things that cannot be drawn are reported through
 * note() and skipped, so the rest of the page still appears.
 */
#include "page_painter.h"

#include "font_set.h"
#include "glyph_maps.h"
#include "ofd_colour.h"
#include "ofd_numbers.h"
#include "ofd_reading.h"
#include "path_data.h"
#include "view_resources.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace chopmark::ofdview {

namespace {

// Blocks in blocks and composite units in composite units: the XML depth
// cap bounds this already; a unit that names itself stops here.
constexpr int kDeepestNesting = 64;
// Composite units used on one page: units that use each other several
// times each would otherwise multiply without end. Real documents use them
// for repeated symbols, a few hundred times at most.
constexpr qint64 kMostUnitsUsed = 10'000;
// Decoded pictures kept between pages.
constexpr qsizetype kMostCachedImageBytes = 256LL << 20;
// Relative drawing parameters naming each other.
constexpr int kLongestRelativeChain = 16;

// The fallback is used only when the attribute is absent. A value that is present but is not
// exactly "true" after trimming counts as false, even where the fallback is true: Visible="1"
// hides an object.
bool attributeIs(const ofd::XmlElement& element, QStringView name, bool fallback)
{
    const auto value = element.attribute(name);
    if (!value)
        return fallback;
    return value->trimmed() == QLatin1String("true");
}

// An absent attribute and an unreadable number both come back empty, so callers use the same
// default for either.
std::optional<double> numberAttribute(const ofd::XmlElement& element, QStringView name)
{
    const auto value = element.attribute(name);
    return value ? ofd::finiteNumber(value->trimmed()) : std::nullopt;
}

QString shownKind(const QString& kind)
{
    if (kind == QLatin1String("TextObject"))
        return QStringLiteral("文字");
    if (kind == QLatin1String("PathObject"))
        return QStringLiteral("图形");
    if (kind == QLatin1String("ImageObject"))
        return QStringLiteral("图像");
    return QStringLiteral("复合对象");
}

// Qt's constructor takes the six values in this order, giving x' = a*x + c*y + e and y' = b*x +
// d*y + f.
QTransform transformOf(const ofd::Affine& affine)
{
    return QTransform(affine.a, affine.b, affine.c, affine.d, affine.e, affine.f);
}

// Where an object's own coordinates go on the page: its CTM, then its
// Boundary's origin, then the parent's.
// Only the Boundary's origin is used: writers give boxes of negative or
// no size around objects that are still drawn.
std::optional<QTransform> placementOf(const ofd::XmlElement& object, const QTransform& base, QTransform* boundary)
{
    // Anything but four values leaves x and y empty, and so the object without a place. The width
    // and height must be there but are never parsed as numbers.
    const QStringList box = ofd::numbersOf(object.attribute(u"Boundary").value_or(QString()));
    const auto x = box.size() == 4 ? ofd::finiteNumber(box[0]) : std::nullopt;
    const auto y = box.size() == 4 ? ofd::finiteNumber(box[1]) : std::nullopt;
    const auto ctm = ofd::ctmOf(object);
    if (!x || !y || !ctm)
        return std::nullopt;
    // Qt applies the left factor of a product first. With a CTM that doubles, a Boundary origin of
    // (10, 20) and the object point (1, 1), the CTM gives (2, 2), the Boundary (12, 22), and base
    // takes that on to the device.
    const QTransform atBoundary = QTransform::fromTranslate(*x, *y) * base;
    if (boundary)
        *boundary = atBoundary;
    return transformOf(*ctm) * atBoundary;
}

} // namespace

// resources_ is a copy of the document's resources, so what pageRoot() adds for one page does not
// reach the shared set. It is initialised from shared_, which must therefore stay declared before
// it in the class.
PagePainter::PagePainter(const OfdView& view, QPainter& painter)
    : view_(view)
    , shared_(*view.resources_)
    , painter_(painter)
    , resources_(shared_.resources)
{
}

// The notes are kept in the view, which the painter only refers to, so they remain after this
// painter is gone.
void PagePainter::note(const QString& part)
{
    view_.unsupported_.insert(part);
}

// The index must be valid for document.pages, as it is used here without a check. The painter is
// left translated by the page's origin, so a caller that goes on drawing with it needs its own
// save() and restore().
void PagePainter::page(int index)
{
    const ofd::OfdPage& page = shared_.document.pages[std::size_t(index)];
    const ofd::EntryXml content = ofd::readEntryXml(*shared_.package, page.contentPath, shared_.shownName);
    // Without the page's own XML nothing is drawn, not even its templates, because they are found
    // through its root element.
    if (!content.root) {
        note(content.error);
        return;
    }
    // The PhysicalBox's origin is the page's top-left corner.
    painter_.translate(-page.physicalBoxMm.x(), -page.physicalBoxMm.y());
    const ofd::PageTemplates under
        = ofd::templatesOfPage(*shared_.package, shared_.templates, *content.root, page.contentPath, shared_.shownName);
    if (!under.error.isEmpty())
        note(under.error);
    // The order of these four steps is the stacking order: the templates' background and body
    // layers, the page's own, then the templates' foreground layers and the page's. The first pass
    // over each root also loads its resources, which its foreground layers need later.
    for (const auto& [path, root] : under.pages)
        pageRoot(root, path, false);
    pageRoot(*content.root, page.contentPath, false);
    for (const auto& [path, root] : under.pages)
        pageRoot(root, path, true);
    pageRoot(*content.root, page.contentPath, true);
    // pageRoot() puts the painter's transform back before it returns, so both calls get the page's
    // base transform, not that of the last object drawn.
    annotations(page.id, painter_.transform());
    signatureStamps(page.id, painter_.transform());
}

// A page or template: its own resources first, then its layers, the
// background ones before the body; foreground layers are drawn in a second
// pass, after the page's own content.
void PagePainter::pageRoot(const ofd::XmlElement& root, const QString& path, bool foreground)
{
    // The list is empty in the foreground pass, since the first pass over the same root has
    // already added these files to resources_.
    for (const ofd::XmlElement* res :
        foreground ? std::vector<const ofd::XmlElement*>() : root.childrenNamed(u"PageRes")) {
        const QString entry = ofd::resolvePath(ofd::folderOf(path), res->text);
        if (entry.isEmpty() || !ofd::addResources(*shared_.package, entry, resources_, shared_.shownName).isEmpty())
            note(QStringLiteral("无法读取的资源文件（%1）").arg(res->text.trimmed()));
    }
    const ofd::XmlElement* content = root.child(u"Content");
    if (!content)
        return;
    // Taken before anything is drawn: it is the base for each layer and is put back at the end for
    // the next root.
    const QTransform base = painter_.transform();
    const QStringView passes[] = { u"Background", u"Body", u"Foreground" };
    for (const QStringView pass : passes) {
        const bool foregroundPass = pass == u"Foreground";
        if (foregroundPass != foreground)
            continue;
        for (const ofd::XmlElement* layer : content->childrenNamed(u"Layer")) {
            const QString type = layer->attribute(u"Type").value_or(QStringLiteral("Body"));
            const bool known = type == QLatin1String("Background") || type == QLatin1String("Foreground");
            // A missing or unknown Type counts as Body. Layers of the same kind are drawn in file
            // order, but a Background layer that stands after a Body layer in the file is still
            // drawn before it.
            if ((known ? QStringView(type) : QStringView(u"Body")) != pass)
                continue;
            // Each layer starts from a default DrawStyle, so settings do not leak from one layer
            // into the next.
            objects(*layer, base, styleOf(*layer, DrawStyle()), 0);
        }
    }
    painter_.setTransform(base);
}

void PagePainter::objects(const ofd::XmlElement& parent, const QTransform& base, const DrawStyle& style, int depth)
{
    // Layers start at depth 0, and each block or composite unit adds one. Depth 64 is still drawn;
    // anything deeper is dropped without a note.
    if (depth > kDeepestNesting)
        return;
    for (const ofd::XmlElement& child : parent.children)
        object(child, base, style, depth);
}

void PagePainter::object(const ofd::XmlElement& element, const QTransform& base, const DrawStyle& inherited, int depth)
{
    const QString& kind = element.name;
    const bool drawable = kind == QLatin1String("TextObject") || kind == QLatin1String("PathObject")
        || kind == QLatin1String("ImageObject") || kind == QLatin1String("CompositeObject")
        || kind == QLatin1String("PageBlock");
    // Elements that are not objects, such as FillColor in a layer or block, also come through here
    // as children and are passed over silently.
    if (!drawable) {
        if (kind == QLatin1String("VideoObject"))
            note(QStringLiteral("视频对象"));
        return;
    }
    if (!attributeIs(element, u"Visible", true))
        return;
    // The count runs over the whole life of this painter, not per nesting level. It comes after
    // the visibility test, so hidden units are not counted. The 10,001st visible unit and those
    // after it are noted and skipped, while other kinds of object are still drawn.
    if (kind == QLatin1String("CompositeObject") && ++unitsUsed_ > kMostUnitsUsed) {
        note(QStringLiteral("复合对象过多，页面只画出了一部分"));
        return;
    }
    const DrawStyle style = styleOf(element, inherited);
    // A block only groups: it has no placement of its own, so its children keep the same base and
    // take just its style.
    if (kind == QLatin1String("PageBlock")) {
        objects(element, base, style, depth + 1);
        return;
    }
    QTransform boundary;
    const auto at = placementOf(element, base, &boundary);
    if (!at) {
        note(QStringLiteral("位置无法读取的%1").arg(shownKind(kind)));
        return;
    }
    // Keeps this object's opacity, clip and transform from reaching its siblings. There must be no
    // return between here and restore().
    painter_.save();
    // Opacity multiplies down the nesting, because a composite's children are drawn before its
    // restore(). Inside a unit at 0.5, an object with Alpha 51 is drawn at 0.5 * 51 / 255 = 0.1.
    // Values outside 0 to 255 are clamped.
    if (const auto alpha = numberAttribute(element, u"Alpha"))
        painter_.setOpacity(painter_.opacity() * std::clamp(*alpha, 0.0, 255.0) / 255.0);
    // Must come before drawing, and may leave the painter with an identity transform. That is why
    // the drawing methods set their transform themselves instead of adding to the current one.
    clipTo(element, boundary, *at);
    if (kind == QLatin1String("TextObject"))
        text(element, *at, style);
    else if (kind == QLatin1String("PathObject"))
        path(element, *at, style);
    else if (kind == QLatin1String("ImageObject"))
        image(element, *at);
    else
        composite(element, *at, style, depth + 1);
    painter_.restore();
}

// Clips: each Clip is the union of its areas, and the object is drawn
// inside all of them. An area's path is in the object's Boundary space,
// or in its CTM's when TransFlag says so. A clip none of whose areas can
// be read cuts nothing: the object is drawn whole rather than not at all.
void PagePainter::clipTo(const ofd::XmlElement& object, const QTransform& boundary, const QTransform& at)
{
    const ofd::XmlElement* clips = object.child(u"Clips");
    if (!clips)
        return;
    for (const ofd::XmlElement* clip : clips->childrenNamed(u"Clip")) {
        QPainterPath area;
        int areas = 0;
        for (const ofd::XmlElement* part : clip->childrenNamed(u"Area")) {
            const ofd::XmlElement* shape = part->child(u"Path");
            if (!shape) {
                note(QStringLiteral("以文字为裁剪区"));
                continue;
            }
            const auto box = ofd::parseBox(shape->attribute(u"Boundary").value_or(QString()));
            const auto areaCtm = ofd::ctmOf(*part);
            const ofd::XmlElement* data = shape->child(u"AbbreviatedData");
            if (!box || !areaCtm || !data)
                continue;
            const QTransform inObject = QTransform::fromTranslate((*box)[0], (*box)[1]) * transformOf(*areaCtm);
            const bool transformed
                = attributeIs(*clips, u"TransFlag", false) || attributeIs(*clip, u"TransFlag", false);
            // boundary and at both already contain the page's base transform, so the mapped path
            // is in device coordinates. TransFlag may stand on the Clips element or on the single
            // Clip.
            const QTransform toDevice = inObject * (transformed ? at : boundary);
            area.addPath(toDevice.map(pathOf(data->text)));
            ++areas;
        }
        if (areas == 0) {
            note(QStringLiteral("无法读取的裁剪区"));
            continue;
        }
        // The area is already in device coordinates, so the painter's own transform must not be
        // applied to it again. IntersectClip narrows the clip that is in force, including one set
        // by an enclosing composite object.
        painter_.setTransform(QTransform());
        painter_.setClipPath(area, Qt::IntersectClip);
    }
}

// Layers settings from the most general to the most specific: the chain of Relative parameters,
// then the DrawParam itself, then the element's own attributes and colours. Each step overwrites
// only what it names. Since style is taken by value, the caller's copy stays as it was.
DrawStyle PagePainter::styleOf(const ofd::XmlElement& element, DrawStyle style, int depth)
{
    if (const auto id = ofd::parseId(element.attribute(u"DrawParam").value_or(QString()))) {
        if (const auto found = resources_.drawParams.find(*id); found != resources_.drawParams.end()) {
            const ofd::XmlElement& param = found->second;
            // Stops parameters that name each other in a circle. Depth grows by one per link, so
            // an object's parameter and up to 16 relatives count; past that, Relative is ignored
            // but the parameter's own settings still apply.
            if (depth < kLongestRelativeChain) {
                if (const auto relative = ofd::parseId(param.attribute(u"Relative").value_or(QString()))) {
                    if (const auto parent = resources_.drawParams.find(*relative);
                        parent != resources_.drawParams.end()) {
                        // A bare element with only a DrawParam attribute sends the relative
                        // through the same lookup, so its own Relative is followed too.
                        ofd::XmlElement asReference;
                        asReference.attributes.emplace_back(QStringLiteral("DrawParam"), QString::number(*relative));
                        style = styleOf(asReference, style, depth + 1);
                    }
                }
            }
            // The parameter's own settings, read as an object's are.
            ofd::XmlElement own = param;
            // A DrawParam attribute left on the parameter would start another lookup from here,
            // and the chain limit guards only Relative: a parameter naming itself would recurse
            // without end.
            own.attributes.erase(
                std::remove_if(own.attributes.begin(), own.attributes.end(),
                    [](const auto& attribute) { return attribute.first == QLatin1String("DrawParam"); }),
                own.attributes.end());
            style = styleOf(own, style, depth + 1);
        }
    }
    // Zero is accepted and negative widths are ignored, which leaves the inherited width in place.
    if (const auto width = numberAttribute(element, u"LineWidth"); width && *width >= 0)
        style.lineWidth = *width;
    if (const auto join = element.attribute(u"Join")) {
        if (*join == QLatin1String("Round"))
            style.join = Qt::RoundJoin;
        else if (*join == QLatin1String("Bevel"))
            style.join = Qt::BevelJoin;
        else
            style.join = Qt::MiterJoin;
    }
    if (const auto cap = element.attribute(u"Cap")) {
        if (*cap == QLatin1String("Round"))
            style.cap = Qt::RoundCap;
        else if (*cap == QLatin1String("Square"))
            style.cap = Qt::SquareCap;
        else
            style.cap = Qt::FlatCap;
    }
    if (const auto limit = numberAttribute(element, u"MiterLimit"); limit && *limit > 0)
        style.miterLimit = *limit;
    // A pattern replaces the inherited one completely. One negative or unreadable entry drops the
    // whole pattern, and the line becomes solid. DashOffset is read only together with a pattern,
    // so on its own it changes nothing.
    if (const auto pattern = element.attribute(u"DashPattern")) {
        style.dashes.clear();
        for (const QString& part : ofd::numbersOf(*pattern)) {
            const auto value = ofd::finiteNumber(part);
            if (!value || *value < 0) {
                style.dashes.clear();
                break;
            }
            style.dashes.append(*value);
        }
        style.dashOffset = numberAttribute(element, u"DashOffset").value_or(0);
    }
    // One flag serves both colours, so an element with two gradients gives a single note.
    bool shaded = false;
    if (const ofd::XmlElement* fill = element.child(u"FillColor"))
        style.fill = colourOf(*fill, resources_, &shaded);
    if (const ofd::XmlElement* stroke = element.child(u"StrokeColor"))
        style.stroke = colourOf(*stroke, resources_, &shaded);
    if (shaded)
        note(QStringLiteral("渐变色（以其第一种颜色画出）"));
    return style;
}

QPen PagePainter::penOf(const DrawStyle& style) const
{
    QPen pen(style.stroke.value_or(QColor(Qt::black)));
    pen.setWidthF(style.lineWidth);
    pen.setJoinStyle(style.join);
    pen.setCapStyle(style.cap);
    pen.setMiterLimit(style.miterLimit);
    // A zero width would divide by zero below. Qt draws such a pen as a cosmetic line one pixel
    // wide, and here it stays solid.
    if (!style.dashes.isEmpty() && style.lineWidth > 0) {
        // Qt counts dashes in pen widths; OFD in the object's units.
        QList<qreal> pattern;
        // With a line width of 0.5, dashes of 2 and 1 become 4 and 2 pen widths, and an offset of
        // 1 becomes 2.
        for (const qreal dash : style.dashes)
            pattern.append(dash / style.lineWidth);
        // Qt needs an even number of entries, in dash and gap pairs. Doubling an odd pattern keeps
        // its rhythm: 3 becomes 3, 3, and 1, 2, 3 becomes 1, 2, 3, 1, 2, 3.
        if (pattern.size() % 2 == 1)
            pattern += pattern;
        pen.setDashPattern(pattern);
        pen.setDashOffset(style.dashOffset / style.lineWidth);
    }
    return pen;
}

void PagePainter::path(const ofd::XmlElement& object, const QTransform& at, const DrawStyle& style)
{
    const ofd::XmlElement* data = object.child(u"AbbreviatedData");
    if (!data)
        return;
    QPainterPath shape = pathOf(data->text);
    if (object.attribute(u"Rule").value_or(QString()) == QLatin1String("Even-Odd"))
        shape.setFillRule(Qt::OddEvenFill);
    else
        shape.setFillRule(Qt::WindingFill);
    painter_.setTransform(at);
    // Paths are stroked but not filled unless they say otherwise, the reverse of text. The fill
    // goes first so that the stroke lies on top of it, and black stands in for a missing colour.
    if (attributeIs(object, u"Fill", false))
        painter_.fillPath(shape, style.fill.value_or(QColor(Qt::black)));
    if (attributeIs(object, u"Stroke", true) && !(style.stroke && style.stroke->alpha() == 0))
        painter_.strokePath(shape, penOf(style));
}

void PagePainter::image(const ofd::XmlElement& object, const QTransform& at)
{
    const auto id = ofd::parseId(object.attribute(u"ResourceID").value_or(QString()));
    // Both a bad ID and an unknown one end up as end(), so the single test below covers them.
    const auto media = id ? resources_.media.find(*id) : resources_.media.end();
    if (media == resources_.media.end() || media->second.path.isEmpty()) {
        note(QStringLiteral("找不到的图像（资源 %1）").arg(object.attribute(u"ResourceID").value_or(QString())));
        return;
    }
    const QString& entry = media->second.path;
    auto cached = shared_.images.find(entry);
    if (cached == shared_.images.end()) {
        // Pictures are kept for the pages that share them (a logo, a
        // template's background); a scanned document's pages are each a
        // large picture of their own, so the cache is emptied past a size.
        QImage decoded = QImage::fromData(shared_.package->file(entry));
        // The cache is emptied as a whole, not by age: with 200 MiB held, a new picture of 100 MiB
        // clears it and leaves 100 MiB. A picture larger than the limit is still stored, alone.
        // clear() invalidates iterators, so cached is set again from emplace().
        if (shared_.imageBytes + decoded.sizeInBytes() > kMostCachedImageBytes) {
            shared_.images.clear();
            shared_.imageBytes = 0;
        }
        shared_.imageBytes += decoded.sizeInBytes();
        cached = shared_.images.emplace(entry, std::move(decoded)).first;
    }
    // A picture that failed to decode is cached too, at a size of zero bytes, so it is not decoded
    // again each time it is used, only noted.
    if (cached->second.isNull()) {
        const bool jbig2 = entry.endsWith(QLatin1String(".jb2"), Qt::CaseInsensitive)
            || media->second.format.contains(QLatin1String("BIG2"), Qt::CaseInsensitive);
        note(jbig2 ? QStringLiteral("JBIG2 图像（%1）").arg(entry) : QStringLiteral("无法读取的图像（%1）").arg(entry));
        return;
    }
    painter_.setTransform(at);
    // The picture fills the unit square, and the object's transform gives it its real size and
    // place. A CTM that scales by 50 and 30 makes it 50 by 30 in page units.
    painter_.drawImage(QRectF(0, 0, 1, 1), cached->second);
}

void PagePainter::composite(const ofd::XmlElement& object, const QTransform& at, const DrawStyle& style, int depth)
{
    const auto id = ofd::parseId(object.attribute(u"ResourceID").value_or(QString()));
    const auto unit = id ? resources_.compositeUnits.find(*id) : resources_.compositeUnits.end();
    if (unit == resources_.compositeUnits.end()) {
        note(QStringLiteral("找不到的复合对象（资源 %1）").arg(object.attribute(u"ResourceID").value_or(QString())));
        return;
    }
    // The unit is drawn in its own space, which the object's CTM maps.
    const ofd::XmlElement& graphic = unit->second;
    QTransform inUnit = at;
    if (const auto ctm = ofd::ctmOf(graphic))
        inUnit = transformOf(*ctm) * at;
    // The object's style is the starting point, and the unit's own settings override it. depth was
    // already raised by object(), so it is passed on unchanged.
    if (const ofd::XmlElement* content = graphic.child(u"Content"))
        objects(*content, inUnit, styleOf(graphic, style), depth);
}

void PagePainter::text(const ofd::XmlElement& object, const QTransform& at, const DrawStyle& style)
{
    const auto size = numberAttribute(object, u"Size");
    if (!size || *size <= 0)
        return;
    const auto fontId = ofd::parseId(object.attribute(u"Font").value_or(QString()));
    const auto font = fontId ? resources_.fonts.find(*fontId) : resources_.fonts.end();
    // An unknown font is handed on as null with its ID, or 0 where that is unreadable; the text is
    // still drawn with the faces that come back.
    const FontFaces& fontFaces
        = shared_.fonts->facesFor(fontId.value_or(0), font == resources_.fonts.end() ? nullptr : &font->second);
    const std::vector<QRawFont>& faces = fontFaces.faces;
    // HScale narrows or widens the glyphs, not the places DeltaX gives them.
    const double hScale = std::clamp(numberAttribute(object, u"HScale").value_or(1), 0.01, 100.0);
    if (numberAttribute(object, u"CharDirection").value_or(0) != 0
        || numberAttribute(object, u"ReadDirection").value_or(0) != 0)
        note(QStringLiteral("文字方向"));
    const bool fill = attributeIs(object, u"Fill", true);
    const bool stroke = attributeIs(object, u"Stroke", false);
    if (!fill && !stroke)
        return;

    // Glyph numbers belong to the embedded font: without it the characters
    // are drawn through another face's own map.
    const std::vector<GlyphMap> maps = fontFaces.embedded ? glyphMapsOf(object) : std::vector<GlyphMap>();

    const double toEm = kEm / *size;
    // From here on the painter works in units of kEm per font size. Positions are multiplied by
    // toEm to get there, and this scale takes them back to the object's units.
    painter_.setTransform(QTransform::fromScale(*size / kEm * hScale, *size / kEm) * at);
    const QColor fillColour = style.fill.value_or(QColor(Qt::black));
    // Runs of glyphs from one face, drawn together so that a PDF keeps them as one string.
    std::size_t runFace = 0;
    QList<quint32> runGlyphs;
    QList<QPointF> runPositions;
    // Draws the collected run and empties it. runGlyphs and runPositions run in parallel and
    // belong to the one face in runFace, because a glyph run can hold only one font.
    const auto flush = [&] {
        if (runGlyphs.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(faces[runFace]);
        run.setGlyphIndexes(runGlyphs);
        run.setPositions(runPositions);
        if (fill) {
            painter_.setPen(fillColour);
            painter_.drawGlyphRun(QPointF(0, 0), run);
        }
        if (stroke) {
            QPainterPath outline;
            for (qsizetype i = 0; i < runGlyphs.size(); ++i)
                outline.addPath(QTransform::fromTranslate(runPositions[i].x(), runPositions[i].y())
                                    .map(faces[runFace].pathForGlyph(runGlyphs[i])));
            DrawStyle inEm = style;
            inEm.lineWidth *= toEm;
            painter_.strokePath(outline, penOf(inEm));
        }
        runGlyphs.clear();
        runPositions.clear();
    };
    // A glyph from another face closes the current run first, so glyphs are painted in text order.
    // Here, at is a point in em units and hides the transform of the same name.
    const auto add = [&](std::size_t face, quint32 glyph, QPointF at) {
        if (face != runFace)
            flush();
        runFace = face;
        runGlyphs.append(glyph);
        runPositions.append(at);
    };

    // The pen is in the object's units and carries over between text codes: one without X or Y
    // goes on from where the last one ended.
    double penX = 0, penY = 0;
    qsizetype codeIndex = 0; // through all of the object's text codes
    for (const ofd::XmlElement* code : object.childrenNamed(u"TextCode")) {
        if (const auto x = numberAttribute(*code, u"X"))
            penX = *x;
        if (const auto y = numberAttribute(*code, u"Y"))
            penY = *y;
        const QString& characters = code->text;
        const std::vector<double> deltaX = ofd::deltasOf(code->attribute(u"DeltaX"), characters.size());
        const std::vector<double> deltaY = ofd::deltasOf(code->attribute(u"DeltaY"), characters.size());
        // n counts characters within this text code and i counts UTF-16 units. A surrogate pair
        // moves i by two but n and codeIndex by one, so a pair takes a single delta and a single
        // place in the glyph maps.
        std::size_t n = 0;
        for (qsizetype i = 0; i < characters.size(); ++n, ++codeIndex) {
            const qsizetype length = characters.at(i).isHighSurrogate() && i + 1 < characters.size()
                    && characters.at(i + 1).isLowSurrogate()
                ? 2
                : 1;
            const QString character = characters.mid(i, length);
            i += length;
            // Dividing by hScale cancels the horizontal scale in the painter's transform. With
            // hScale 0.5, x is doubled here and halved there, so the glyph gets narrower but stays
            // at penX.
            const QPointF origin(penX * toEm / hScale, penY * toEm);
            const GlyphMap* mapped = nullptr;
            for (const GlyphMap& map : maps) {
                if (codeIndex >= map.position && codeIndex < map.position + map.count) {
                    mapped = &map;
                    break;
                }
            }
            if (mapped) {
                // The glyphs of a run go at its first character.
                if (codeIndex == mapped->position) {
                    const bool oneToOne = mapped->oneToOne();
                    if (oneToOne) {
                        add(0, mapped->glyphs[0], origin);
                    } else {
                        QPointF at = origin;
                        // These glyphs do not pair with characters, so they are set side by side
                        // by the font's own advances. The run's later characters draw nothing but
                        // still move the pen.
                        for (const quint32 glyph : mapped->glyphs) {
                            add(0, glyph, at);
                            const QList<QPointF> advance = faces[0].advancesForGlyphIndexes(QList<quint32> { glyph });
                            at.rx() += advance.value(0).x();
                        }
                    }
                } else if (mapped->oneToOne()) {
                    // The index counts from the start of the map: for a map at position 5,
                    // character 7 takes glyphs[2]. Face 0 is used because maps are filled only
                    // when the font is embedded.
                    add(0, mapped->glyphs[std::size_t(codeIndex - mapped->position)], origin);
                }
            } else if (!character.trimmed().isEmpty()) {
                std::size_t face = 0;
                quint32 glyph = 0;
                // The first face that has the character wins. Glyph 0 means that the face lacks
                // it, and anything but exactly one glyph is refused. If no face fits, nothing is
                // drawn, but the pen still moves.
                for (std::size_t f = 0; f < faces.size(); ++f) {
                    const QList<quint32> found = faces[f].glyphIndexesForString(character);
                    if (found.size() == 1 && found[0] != 0) {
                        face = f;
                        glyph = found[0];
                        break;
                    }
                }
                if (glyph != 0)
                    add(face, glyph, origin);
            }
            // Used where DeltaX gives no value for this character: a wide character moves the pen
            // by the full size, others by half. At size 4 that is 4 or 2.
            const double advance = ofd::isWide(character.toUcs4().value(0)) ? *size : *size / 2;
            penX += n < deltaX.size() ? deltaX[n] : advance;
            if (n < deltaY.size())
                penY += deltaY[n];
        }
    }
    // A run is otherwise drawn only when the face changes, so without this the last one would be
    // lost.
    flush();
}

void PagePainter::annotations(const QString& pageId, const QTransform& base)
{
    const auto files = shared_.annotationFiles.find(pageId);
    if (files == shared_.annotationFiles.end())
        return;
    // A file that cannot be read is noted, and the page's other annotation files are still drawn.
    for (const QString& entry : files->second) {
        const ofd::EntryXml read = ofd::readEntryXml(*shared_.package, entry, shared_.shownName);
        if (!read.root) {
            note(read.error);
            continue;
        }
        for (const ofd::XmlElement* annot : read.root->childrenNamed(u"Annot")) {
            if (!attributeIs(*annot, u"Visible", true))
                continue;
            for (const ofd::XmlElement* appearance : annot->childrenNamed(u"Appearance")) {
                const auto box = ofd::parseBox(appearance->attribute(u"Boundary").value_or(QString()));
                if (!box)
                    continue;
                painter_.save();
                const QTransform at = QTransform::fromTranslate((*box)[0], (*box)[1]) * base;
                // An appearance is treated like a layer: its children are placed from its box's
                // corner, with a fresh style and depth 0. They still count towards the page's
                // limit on composite units.
                objects(*appearance, at, styleOf(*appearance, DrawStyle()), 0);
                painter_.restore();
            }
        }
    }
}

void PagePainter::signatureStamps(const QString& pageId, const QTransform& base)
{
    const auto stamps = shared_.stamps.find(pageId);
    if (stamps == shared_.stamps.end())
        return;
    for (const SignatureStamp& stamp : stamps->second) {
        painter_.save();
        painter_.setTransform(QTransform::fromTranslate(stamp.boundaryMm.x(), stamp.boundaryMm.y()) * base);
        const QRectF local(QPointF(0, 0), stamp.boundaryMm.size());
        // The clip is set after the move to the stamp's corner, so clipMm is measured from there
        // and not from the page.
        if (stamp.clipMm)
            painter_.setClipRect(*stamp.clipMm, Qt::IntersectClip);
        // A picture is preferred; the document is used only when there is none.
        if (!stamp.picture.isNull()) {
            painter_.drawImage(local, stamp.picture);
        } else if (stamp.pictureDocument) {
            const QSizeF pageMm = stamp.pictureDocument->pageSizeMm(0);
            if (pageMm.width() > 0 && pageMm.height() > 0) {
                // Stretches the seal's first page to the stamp's box, each axis on its own. A page
                // 80 wide in a box 40 wide is scaled by 0.5. The size test above avoids a division
                // by zero.
                painter_.scale(local.width() / pageMm.width(), local.height() / pageMm.height());
                stamp.pictureDocument->paintPage(painter_, 0);
            }
        }
        painter_.restore();
    }
}

} // namespace chopmark::ofdview
