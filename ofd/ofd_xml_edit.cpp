/*
 * Collects changes to an XML file as edits at offsets of the original bytes and applies them all
 * at once in result(). The bytes held are never altered, so elements read from them keep valid
 * offsets however many changes are queued. Each change first finds the element's start tag again
 * in the bytes, and is queued only if the offsets fit. Insertions into a self-closing element are
 * gathered per element and become a single rewrite of its "/>".
 */
#include "ofd_xml_edit.h"

#include "ofd_reading.h"

#include <algorithm>
#include <utility>

namespace chopmark::ofd {

namespace {

// Single bytes can be compared in UTF-8 text because each byte of a multi-byte character is 0x80
// or above.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

XmlEdit::XmlEdit(QByteArray bytes)
    : bytes_(std::move(bytes))
{
}

// Works from the bytes alone: the name runs from "<" to white space, "/" or ">", and the tag to
// the first ">" outside quotes. An offset at an end tag yields an empty name and is refused.
std::optional<XmlEdit::Tag> XmlEdit::startTag(const XmlElement& element) const
{
    const qint64 size = bytes_.size();
    // A reader may place the root's start where the prolog's last token
    // ended, before the white space that leads to "<".
    qint64 begin = element.start;
    while (begin >= 0 && begin < size && isSpace(bytes_.at(begin)))
        ++begin;
    if (begin < 0 || begin >= size || bytes_.at(begin) != '<')
        return std::nullopt;
    Tag tag;
    tag.begin = begin;
    qint64 at = begin + 1;
    while (at < size && !isSpace(bytes_.at(at)) && bytes_.at(at) != '/' && bytes_.at(at) != '>')
        ++at;
    tag.qualifiedName = bytes_.mid(begin + 1, at - begin - 1);
    if (tag.qualifiedName.isEmpty())
        return std::nullopt;
    // Attribute values may hold ">" and "/" unescaped.
    char quote = 0;
    for (; at < size; ++at) {
        const char c = bytes_.at(at);
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            tag.end = at + 1;
            tag.selfClosing = bytes_.at(at - 1) == '/';
            return tag;
        }
    }
    return std::nullopt;
}

// A self-closing tag has no end tag to check. Otherwise "</" must stand at contentEnd, which also
// refuses a root that readXmlHead left with contentEnd 0.
bool XmlEdit::contentFits(const XmlElement& element, const Tag& tag) const
{
    if (tag.selfClosing)
        return true;
    const qint64 end = element.contentEnd;
    return end >= tag.end && end + 1 < bytes_.size() && bytes_.at(end) == '<' && bytes_.at(end + 1) == '/';
}

std::optional<QByteArray> XmlEdit::prefixOf(const XmlElement& element) const
{
    const auto tag = startTag(element);
    if (!tag)
        return std::nullopt;
    const qsizetype colon = tag->qualifiedName.indexOf(':');
    return colon < 0 ? QByteArray() : tag->qualifiedName.left(colon + 1);
}

bool XmlEdit::insertInto(const XmlElement& parent, const QByteArray& text, bool first)
{
    const auto tag = startTag(parent);
    if (!tag || !contentFits(parent, *tag))
        return false;
    if (tag->selfClosing) {
        // For "<a/>" slash is 2, and first "X" with last "Y" later gives "<a>XY</a>". Further
        // calls for the same parent append here, since two edits of the same "/>" would overlap.
        Opening& opening = openings_[parent.start];
        opening.slash = tag->end - 2;
        opening.qualifiedName = tag->qualifiedName;
        (first ? opening.first : opening.last) += text;
        return true;
    }
    edits_.push_back({ first ? tag->end : parent.contentEnd, 0, text });
    return true;
}

bool XmlEdit::insertFirst(const XmlElement& parent, const QByteArray& text)
{
    return insertInto(parent, text, true);
}

bool XmlEdit::insertLast(const XmlElement& parent, const QByteArray& text)
{
    return insertInto(parent, text, false);
}

bool XmlEdit::insertBefore(const XmlElement& parent, const XmlElement& child, const QByteArray& text)
{
    const auto parentTag = startTag(parent);
    const auto childTag = startTag(child);
    // The child is checked by position only: its tag must begin between the parent's start tag and
    // end tag.
    if (!parentTag || !childTag || parentTag->selfClosing || childTag->begin < parentTag->end
        || childTag->begin >= parent.contentEnd)
        return false;
    edits_.push_back({ childTag->begin, 0, text });
    return true;
}

bool XmlEdit::setText(const XmlElement& element, const QByteArray& text)
{
    const auto tag = startTag(element);
    if (!tag || !contentFits(element, *tag))
        return false;
    if (tag->selfClosing) {
        const QByteArray pair = '<' + tag->qualifiedName + '>' + text + "</" + tag->qualifiedName + '>';
        edits_.push_back({ tag->begin, tag->end - tag->begin, pair });
    } else {
        // The range covers child elements too, so a change queued inside it makes result() return
        // nothing.
        edits_.push_back({ tag->end, element.contentEnd - tag->end, text });
    }
    return true;
}

std::optional<QByteArray> XmlEdit::result() const
{
    std::vector<Edit> edits = edits_;
    for (const auto& entry : openings_) {
        const Opening& opening = entry.second;
        edits.push_back({ opening.slash, 2, '>' + opening.first + opening.last + "</" + opening.qualifiedName + '>' });
    }
    // Text put before an element goes ahead of a change to the element itself.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        // A replacement of 5 bytes at 10 moves the cursor to 15, and an insertion at 10 coming
        // after it would count as an overlap. Equal entries keep the order of the calls.
        return a.offset != b.offset ? a.offset < b.offset : (a.length == 0 && b.length != 0);
    });
    QByteArray out;
    qint64 cursor = 0;
    for (const Edit& edit : edits) {
        // cursor is the first original byte not yet copied, so an edit starting before it overlaps
        // the previous one.
        if (edit.offset < cursor || edit.offset + edit.length > bytes_.size())
            return std::nullopt;
        out += bytes_.mid(cursor, edit.offset - cursor);
        out += edit.text;
        cursor = edit.offset + edit.length;
    }
    out += bytes_.mid(cursor);
    return out;
}

// error is written only on failure, so a caller should go by the returned value.
std::optional<XmlFile> readXmlFile(
    const QByteArray& bytes, const QString& name, QStringView rootName, const QString& shownName, QString& error)
{
    EntryXml read = readXmlOf(bytes, name, shownName);
    if (!read.root) {
        error = read.error;
        return std::nullopt;
    }
    if (read.root->name != rootName) {
        error = QStringLiteral("OFD 文档“%1”中的“%2”不是 %3 文件").arg(shownName, name, rootName.toString());
        return std::nullopt;
    }
    return XmlFile { bytes, std::move(*read.root) };
}

} // namespace chopmark::ofd
