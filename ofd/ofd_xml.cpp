/*
 * Turns the bytes of an XML file into a tree of elements that know their place in those bytes, and
 * converts single values to and from text. The parse lets QXmlStreamReader check the markup while
 * TagScan finds the tags in the same text, and ByteOffsets turns their places into byte offsets.
 * Reader and scan must advance in step; if they disagree, the read ends with an error. Lookups
 * hand out pointers into the tree, which must outlive them.
 */
#include "ofd_xml.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cmath>

namespace chopmark::ofd {

// Compares local names only, so of "p:ID" and "q:ID" the one written first wins. An attribute
// present but empty gives an empty string, not nullopt.
std::optional<QString> XmlElement::attribute(QStringView local) const
{
    for (const auto& [name, value] : attributes) {
        if (name == local)
            return value;
    }
    return std::nullopt;
}

// Takes the first match among direct children, or null. The pointer aims into children, so growing
// or clearing that vector can leave it dangling.
const XmlElement* XmlElement::child(QStringView local) const
{
    for (const XmlElement& element : children) {
        if (element.name == local)
            return &element;
    }
    return nullptr;
}

// Takes the first match at each step and never tries a later sibling: if only the second of two A
// elements holds a B, "A/B" gives null. An empty path gives this element itself.
const XmlElement* XmlElement::find(QStringView path) const
{
    const XmlElement* at = this;
    for (const QStringView part : path.split(u'/', Qt::SkipEmptyParts)) {
        at = at->child(part);
        if (!at)
            return nullptr;
    }
    return at;
}

std::vector<const XmlElement*> XmlElement::childrenNamed(QStringView local) const
{
    std::vector<const XmlElement*> found;
    for (const XmlElement& element : children) {
        if (element.name == local)
            found.push_back(&element);
    }
    return found;
}

namespace {

// QXmlStreamReader counts offsets in UTF-16 units of the decoded text;
// callers splice the file's bytes, so each offset is carried over to UTF-8.
// Offsets only ever grow while reading, which keeps this one walk forward.
class ByteOffsets {
public:
    ByteOffsets(const QString& text, qint64 base)
        : text_(text)
        , byte_(base)
    {
    }
    // Ask for rising offsets only, since a smaller unit just returns the current count. In
    // "<a>中</a>" the end tag is at unit 4 but byte 6, or byte 9 when base is 3.
    qint64 at(qsizetype unit)
    {
        while (unit_ < unit && unit_ < text_.size()) {
            const char16_t c = text_.at(unit_).unicode();
            if (c < 0x80)
                byte_ += 1;
            else if (c < 0x800)
                byte_ += 2;
            else if (QChar::isHighSurrogate(c))
                byte_ += 4; // the pair is one four-byte sequence; its low half adds nothing
            else if (!QChar::isLowSurrogate(c))
                byte_ += 3;
            ++unit_;
        }
        return byte_;
    }

private:
    const QString& text_;
    qsizetype unit_ = 0;
    qint64 byte_ = 0;
};

// Where the tags are. The stream reader's own offset runs ahead of a token
// by whatever it looked at next, so the tags are found again by a scan kept
// in step with it: each StartElement or EndElement moves the scan to the
// next tag. Everything scanned over has already been checked by the reader,
// so comments, CDATA and processing instructions are all that can hold a
// "<" that opens no tag, and a quoted attribute value the only place a ">"
// does not close one.
class TagScan {
public:
    explicit TagScan(const QString& text)
        : text_(text)
    {
    }
    struct Tag {
        qsizetype start = -1; // at its "<"; -1 when no tag was found
        qsizetype end = -1; // just past its ">"
        bool closing = false; // "</...>"
        bool empty = false; // "<.../>"
    };
    Tag next()
    {
        const qsizetype n = text_.size();
        while (pos_ < n) {
            const qsizetype open = text_.indexOf(QLatin1Char('<'), pos_);
            if (open < 0)
                break;
            const QStringView rest = QStringView(text_).sliced(open);
            // Comments and CDATA are tested before the plain "<!" below, which would match them
            // too and stop at the first ">" inside them.
            if (rest.startsWith(u"<!--")) {
                pos_ = skipPast(open + 4, u"-->");
                continue;
            }
            if (rest.startsWith(u"<![CDATA[")) {
                pos_ = skipPast(open + 9, u"]]>");
                continue;
            }
            if (rest.startsWith(u"<?") || rest.startsWith(u"<!")) {
                pos_ = skipPast(open + 2, u">");
                continue;
            }
            Tag tag;
            tag.start = open;
            tag.closing = rest.startsWith(u"</");
            QChar quote;
            // In "<a b='x>y'/>" the quote hides the first ">". The last one ends the tag, and the
            // "/" right before it marks the tag as empty.
            for (qsizetype i = open + 1; i < n; ++i) {
                const QChar c = text_.at(i);
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'>') {
                    tag.end = i + 1;
                    tag.empty = !tag.closing && text_.at(i - 1) == u'/';
                    break;
                }
            }
            if (tag.end < 0)
                break;
            pos_ = tag.end;
            return tag;
        }
        pos_ = n;
        return {};
    }

private:
    qsizetype skipPast(qsizetype from, QStringView close) const
    {
        const qsizetype at = text_.indexOf(close, from);
        return at < 0 ? text_.size() : at + close.size();
    }
    const QString& text_;
    qsizetype pos_ = 0;
};

} // namespace

XmlRead readXml(const QByteArray& bytes, const QString& shownName)
{
    return readXmlHead(bytes, shownName, {});
}

XmlRead readXmlHead(const QByteArray& bytes, const QString& shownName, QStringView stopBefore)
{
    // Both values go into one arg() call, so a "%2" in the file name is not taken for a
    // placeholder. A half-built tree is never returned with an error.
    const auto refused = [&](const QString& why) {
        return XmlRead { std::nullopt, QStringLiteral("“%1”不是合法的 XML：%2").arg(shownName, why) };
    };
    qint64 base = 0;
    QByteArrayView body(bytes);
    // The BOM is cut off before decoding but counted in base, so offsets still refer to the file
    // as given.
    if (body.startsWith("\xEF\xBB\xBF")) {
        base = 3;
        body = body.sliced(3);
    }
    // Stateless makes a sequence cut short at the end of the input an error too, instead of state
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return refused(QStringLiteral("不是 UTF-8 编码"));

    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(true);
    ByteOffsets offsets(text, base);

    std::optional<XmlElement> root;
    // These point into children vectors that are still growing. Appending may move an element's
    // earlier children, but those are closed and no longer listed here, so the pointers to open
    // elements stay valid.
    std::vector<XmlElement*> open; // the elements not yet closed, innermost last
    qint64 elements = 0;
    TagScan tags(text);
    qsizetype emptyEnd = -1; // after "<x/>" its EndElement has no tag of its own (-1: none)
    const auto lostTrack = [&] { return refused(QStringLiteral("标记的位置无法确定")); };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return refused(QStringLiteral("含有文档类型定义（DOCTYPE），不予接受"));
        case QXmlStreamReader::EntityReference:
            return refused(QStringLiteral("含有实体引用“%1”，不予接受").arg(reader.name().toString()));
        case QXmlStreamReader::StartElement: {
            if (qsizetype(open.size()) >= kDeepestXml)
                return refused(QStringLiteral("元素嵌套超过 %1 层").arg(kDeepestXml));
            if (++elements > kMostXmlElements)
                return refused(QStringLiteral("元素超过 %1 个").arg(kMostXmlElements));
            // With one element open, this one would be a direct child of the root; deeper elements
            // of that name do not stop the read. The root goes back with its contentEnd still 0.
            if (!stopBefore.isEmpty() && open.size() == 1 && reader.name() == stopBefore)
                return XmlRead { std::move(root), {} };
            const TagScan::Tag tag = tags.next();
            if (tag.start < 0 || tag.closing)
                return lostTrack();
            XmlElement element;
            element.name = reader.name().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            element.attributes.reserve(std::size_t(attributes.size()));
            for (const QXmlStreamAttribute& attribute : attributes)
                element.attributes.emplace_back(attribute.name().toString(), attribute.value().toString());
            element.start = offsets.at(tag.start);
            // The reader reports "<x/>" as a start and an end, while the scan sees one tag. The
            // end is kept for the EndElement that follows, where another next() would wrongly take
            // the tag after it.
            if (tag.empty)
                emptyEnd = tag.end;
            XmlElement* added = nullptr;
            if (open.empty()) {
                root = std::move(element);
                added = &*root;
            } else {
                open.back()->children.push_back(std::move(element));
                added = &open.back()->children.back();
            }
            open.push_back(added);
            break;
        }
        case QXmlStreamReader::EndElement: {
            if (open.empty())
                return lostTrack();
            if (emptyEnd >= 0) {
                open.back()->contentEnd = offsets.at(emptyEnd);
                emptyEnd = -1;
            } else {
                const TagScan::Tag tag = tags.next();
                if (tag.start < 0 || !tag.closing)
                    return lostTrack();
                open.back()->contentEnd = offsets.at(tag.start);
            }
            open.pop_back();
            break;
        }
        // Pieces on either side of a child are joined, so "<a>x<b/>y</a>" gives a the text "xy".
        // White space between children is kept as well.
        case QXmlStreamReader::Characters:
            if (!open.empty())
                open.back()->text += reader.text();
            break;
        default:
            break;
        }
    }
    // An error also ends the loop, so it has to be ruled out before root is used.
    if (reader.hasError()) {
        return refused(QStringLiteral("第 %1 行第 %2 列：%3")
                           .arg(reader.lineNumber())
                           .arg(reader.columnNumber())
                           .arg(reader.errorString()));
    }
    if (!root)
        return refused(QStringLiteral("没有根元素"));
    return XmlRead { std::move(root), {} };
}

QString escapedXml(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return must be caught here, ahead of the test below that
        // drops the other control characters.
        switch (u) {
        case u'&':
            escaped += QLatin1String("&amp;");
            continue;
        case u'<':
            escaped += QLatin1String("&lt;");
            continue;
        case u'>':
            escaped += QLatin1String("&gt;");
            continue;
        case u'"':
            escaped += QLatin1String("&quot;");
            continue;
        case u'\'':
            escaped += QLatin1String("&apos;");
            continue;
        // Written as references so that an attribute value keeps them
        // instead of a reader turning them into spaces.
        case u'\t':
            escaped += QLatin1String("&#9;");
            continue;
        case u'\n':
            escaped += QLatin1String("&#10;");
            continue;
        case u'\r':
            escaped += QLatin1String("&#13;");
            continue;
        default:
            break;
        }
        // Characters XML cannot hold at all are left out rather than making
        // the whole file unreadable.
        if (u < 0x20 || u == 0xFFFE || u == 0xFFFF)
            continue;
        // The two halves of a character past U+FFFF are kept only together, and ++i moves past the
        // low one. After a lone high half, the next unit is handled on its own.
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                escaped += c;
                escaped += text.at(++i);
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        escaped += c;
    }
    return escaped;
}

// Writes three decimals, then trims: 12.5 goes from "12.500" to "12.5", and 210 from "210.000" to
// "210". Infinity and NaN become "0".
QString ofdNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    QString text = QString::number(value, 'f', 3);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // Rounding can leave nothing but the sign: -0.0004 gives "-0.000", trimmed to "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

// White space of any length separates the parts and may surround them: " 0 0  210 297" gives {0,
// 0, 210, 297}. x and y may be negative.
std::optional<std::array<double, 4>> parseBox(const QString& text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList parts = text.split(spaces, Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    constexpr double kLargest = 100000;
    std::array<double, 4> box {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const double value = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(value) || std::abs(value) > kLargest)
            return std::nullopt;
        box[std::size_t(i)] = value;
    }
    if (box[2] < 0 || box[3] < 0)
        return std::nullopt;
    return box;
}

} // namespace chopmark::ofd
