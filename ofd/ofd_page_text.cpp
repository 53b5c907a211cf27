/*
 * Finds where each character of one page stands, in page coordinates. pageText reads the page's
 * content and the document file, follows the templates the page uses, and then lets a single
 * TextCollector walk the template roots and, last, the page itself. The collector appends to the
 * result's own list, so template text comes before the page's text. Collecting starts only once
 * all reading has succeeded, so a failure returns an error and no characters.
 */
#include "ofd_document.h"
#include "ofd_numbers.h"
#include "ofd_reading.h"
#include "ofd_xml.h"

#include <algorithm>
#include <cmath>

namespace chopmark::ofd {

namespace {

// PageBlocks inside PageBlocks: the XML depth cap bounds this already, but
// no real page comes near it.
constexpr int kDeepestBlocks = 64;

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
        // Points go through the CTM first and are then moved by the Boundary's corner; adding the
        // corner to e and f keeps that shift from being scaled or turned by the CTM.
        Affine toPage = *ctm;
        toPage.e += (*boundary)[0];
        toPage.f += (*boundary)[1];
        double penX = 0;
        double penY = 0;
        for (const XmlElement* code : object.childrenNamed(u"TextCode")) {
            // A TextCode without X or Y goes on from where the previous one
            // ended.
            if (const auto x = code->attribute(u"X")) {
                // A value that is no number leaves the pen where it was, like a missing attribute.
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
            // n counts characters while i counts UTF-16 units: a surrogate pair moves i by 2 but n
            // by 1, so it uses up a single delta.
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
                // The pen marks the lower left corner of the box. With the pen at (10, 20), Size 4
                // and a step of 4, the box covers x 10 to 14 and y 16 to 20.
                const QRectF local(penX, penY - *size, width, *size);
                chars.push_back(PlacedChar { character, toPage.mapRect(local) });
                // The pen moves by the step as given, even backwards. When deltas run out, x goes
                // on by the advance and y stays.
                penX += stepX;
                if (n < deltaY.size())
                    penY += deltaY[n];
            }
        }
    }

    // Elements other than TextObject and PageBlock are passed over, and blocks nested too deep are
    // dropped without an error.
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
    // pageIndex counts from 0 and the message from 1; widening before the addition keeps the
    // largest int from overflowing.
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
