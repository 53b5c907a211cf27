#include "ofd_document.h"
#include "ofd_reading.h"
#include "ofd_xml.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace chopmark::ofd {

namespace {

// PageBlocks inside PageBlocks: the XML depth cap bounds this already, but
// no real page comes near it.
constexpr int kDeepestBlocks = 64;

QStringList numbersOf(const QString& text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return text.split(spaces, Qt::SkipEmptyParts);
}

std::optional<double> finiteNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > 1e6)
        return std::nullopt;
    return value;
}

// DeltaX / DeltaY: numbers, "g N V" standing for N copies of V. Only as
// many as there are characters are kept, so that "g 999999999 1" costs
// nothing; what cannot be read ends the list there.
std::vector<double> deltasOf(const std::optional<QString>& text, qsizetype needed)
{
    std::vector<double> deltas;
    if (!text)
        return deltas;
    const QStringList parts = numbersOf(*text);
    for (qsizetype i = 0; i < parts.size() && qsizetype(deltas.size()) < needed; ++i) {
        if (parts[i] == QLatin1String("g")) {
            if (i + 2 >= parts.size())
                break;
            bool ok = false;
            const qlonglong count = parts[i + 1].toLongLong(&ok);
            const auto value = finiteNumber(parts[i + 2]);
            if (!ok || count < 0 || !value)
                break;
            const qsizetype room = needed - qsizetype(deltas.size());
            deltas.insert(deltas.end(), std::size_t(std::min<qlonglong>(count, room)), *value);
            i += 2;
            continue;
        }
        const auto value = finiteNumber(parts[i]);
        if (!value)
            break;
        deltas.push_back(*value);
    }
    return deltas;
}

// Ideographs, kana, hangul and full-width forms take a whole em; the rest
// is taken as half of one where the writer gave no advance.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// "a b c d e f": x' = a·x + c·y + e, y' = b·x + d·y + f. Kept here
// rather than QTransform so that reading OFD needs nothing of Qt's GUI.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    [[nodiscard]] QPointF map(double x, double y) const { return { a * x + c * y + e, b * x + d * y + f }; }
    [[nodiscard]] QRectF mapRect(const QRectF& r) const
    {
        const QPointF p[4] = { map(r.left(), r.top()), map(r.right(), r.top()), map(r.left(), r.bottom()),
            map(r.right(), r.bottom()) };
        double left = p[0].x(), right = p[0].x(), top = p[0].y(), bottom = p[0].y();
        for (const QPointF& q : p) {
            left = std::min(left, q.x());
            right = std::max(right, q.x());
            top = std::min(top, q.y());
            bottom = std::max(bottom, q.y());
        }
        return QRectF(QPointF(left, top), QPointF(right, bottom));
    }
};

std::optional<Affine> ctmOf(const XmlElement& object)
{
    const std::optional<QString> text = object.attribute(u"CTM");
    if (!text)
        return Affine();
    const QStringList parts = numbersOf(*text);
    if (parts.size() != 6)
        return std::nullopt;
    double m[6];
    for (int i = 0; i < 6; ++i) {
        const auto value = finiteNumber(parts[i]);
        if (!value)
            return std::nullopt;
        m[i] = *value;
    }
    return Affine { m[0], m[1], m[2], m[3], m[4], m[5] };
}

struct TextCollector {
    std::vector<PlacedChar>& chars;

    void textObject(const XmlElement& object)
    {
        const auto boundary = parseBox(object.attribute(u"Boundary").value_or(QString()));
        const auto size = finiteNumber(object.attribute(u"Size").value_or(QString()));
        const auto ctm = ctmOf(object);
        // An object that cannot be placed adds no text rather than text in
        // the wrong place.
        if (!boundary || !size || *size <= 0 || !ctm)
            return;
        Affine toPage = *ctm;
        toPage.e += (*boundary)[0];
        toPage.f += (*boundary)[1];
        double penX = 0;
        double penY = 0;
        for (const XmlElement* code : object.childrenNamed(u"TextCode")) {
            // A TextCode without X or Y goes on from where the previous one
            // ended.
            if (const auto x = code->attribute(u"X")) {
                if (const auto value = finiteNumber(*x))
                    penX = *value;
            }
            if (const auto y = code->attribute(u"Y")) {
                if (const auto value = finiteNumber(*y))
                    penY = *value;
            }
            const QString& text = code->text;
            const std::vector<double> deltaX = deltasOf(code->attribute(u"DeltaX"), text.size());
            const std::vector<double> deltaY = deltasOf(code->attribute(u"DeltaY"), text.size());
            std::size_t n = 0;
            for (qsizetype i = 0; i < text.size(); ++n) {
                const qsizetype length
                    = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
                const QString character = text.mid(i, length);
                const char32_t code32 = character.toUcs4().value(0);
                i += length;
                const double advance = isWide(code32) ? *size : *size / 2;
                const double stepX = n < deltaX.size() ? deltaX[n] : advance;
                // A step back or none (a new line, a character over another)
                // gives no width: the character is then taken as its advance wide.
                const double width = stepX > 0 ? stepX : advance;
                const QRectF local(penX, penY - *size, width, *size);
                chars.push_back(PlacedChar { character, toPage.mapRect(local) });
                penX += stepX;
                if (n < deltaY.size())
                    penY += deltaY[n];
            }
        }
    }

    void objects(const XmlElement& parent, int depth)
    {
        if (depth > kDeepestBlocks)
            return;
        for (const XmlElement& object : parent.children) {
            if (object.name == QLatin1String("TextObject"))
                textObject(object);
            else if (object.name == QLatin1String("PageBlock"))
                objects(object, depth + 1);
        }
    }

    void page(const XmlElement& root)
    {
        const XmlElement* content = root.child(u"Content");
        if (!content)
            return;
        for (const XmlElement* layer : content->childrenNamed(u"Layer"))
            objects(*layer, 0);
    }
};

} // namespace

PageText pageText(const Package& package, const OfdDocument& document, int pageIndex)
{
    PageText result;
    if (pageIndex < 0 || std::size_t(pageIndex) >= document.pages.size()) {
        result.error = QStringLiteral("OFD 文档没有第 %1 页").arg(qint64(pageIndex) + 1);
        return result;
    }
    const OfdPage& page = document.pages[std::size_t(pageIndex)];
    // Messages name the file; the document's own name is not known here.
    const QString shown = page.contentPath;
    const EntryXml content = readEntryXml(package, page.contentPath, shown);
    if (!content.root) {
        result.error = content.error;
        return result;
    }
    const EntryXml documentXml = readEntryXml(package, document.documentPath, shown);
    if (!documentXml.root) {
        result.error = documentXml.error;
        return result;
    }
    const TemplatePages templates = templatePagesOf(package, *documentXml.root, document.documentPath, shown);
    if (!templates.error.isEmpty()) {
        result.error = templates.error;
        return result;
    }
    const PageTemplates under = templatesOfPage(package, templates, *content.root, page.contentPath, shown);
    if (!under.error.isEmpty()) {
        result.error = under.error;
        return result;
    }
    TextCollector collector { result.chars };
    for (const auto& [path, root] : under.pages)
        collector.page(root);
    collector.page(*content.root);
    return result;
}

} // namespace chopmark::ofd
