#pragma once

#include "ofd_xml.h"

#include <QByteArray>

#include <map>
#include <optional>
#include <vector>

namespace chopmark::ofd {

// Changes to an XML file made as insertions at byte offsets of the file as
// read (readXml's start and contentEnd), so that every other byte stays as
// it was: a file an earlier signature protects, or a reader that is fussy
// about layout, sees only what was added. Every call checks the offsets
// against the bytes and returns false when they do not fit.
class XmlEdit {
public:
    explicit XmlEdit(QByteArray bytes);

    // The prefix of an element's qualified name with its ":" ("ofd:"), empty
    // when it has none: new children use it so that they fall in the same
    // namespace whatever the writer chose.
    [[nodiscard]] std::optional<QByteArray> prefixOf(const XmlElement& element) const;

    // Text placed as the element's first or last child, or before one of its
    // children. A self-closing element ("<ofd:Annotations/>") is rewritten
    // into a start and an end tag around the text.
    [[nodiscard]] bool insertFirst(const XmlElement& parent, const QByteArray& text);
    [[nodiscard]] bool insertLast(const XmlElement& parent, const QByteArray& text);
    [[nodiscard]] bool insertBefore(const XmlElement& parent, const XmlElement& child, const QByteArray& text);
    // The element's content replaced by text (already escaped).
    [[nodiscard]] bool setText(const XmlElement& element, const QByteArray& text);

    // The bytes with every change made; nothing when two changes overlap.
    [[nodiscard]] std::optional<QByteArray> result() const;

private:
    struct Tag {
        qint64 begin = 0; // offset of its "<"
        qint64 end = 0; // offset after the start tag's ">"
        bool selfClosing = false;
        QByteArray qualifiedName;
    };
    struct Edit {
        qint64 offset = 0;
        qint64 length = 0; // bytes replaced
        QByteArray text;
    };
    struct Opening {
        qint64 slash = 0; // offset of "/" in "/>"
        QByteArray qualifiedName;
        QByteArray first;
        QByteArray last;
    };
    [[nodiscard]] std::optional<Tag> startTag(const XmlElement& element) const;
    [[nodiscard]] bool contentFits(const XmlElement& element, const Tag& tag) const;
    [[nodiscard]] bool insertInto(const XmlElement& parent, const QByteArray& text, bool first);

    QByteArray bytes_;
    std::vector<Edit> edits_;
    std::map<qint64, Opening> openings_; // self-closing tags to rewrite, by offset
};

// An XML file of the package as it stands, to be edited: its bytes and
// what they hold.
struct XmlFile {
    QByteArray bytes;
    XmlElement root;
};

// Reads a file whose root must be rootName; nothing, and why in error
// (naming the document and the file), when it is not that or not XML.
[[nodiscard]] std::optional<XmlFile> readXmlFile(
    const QByteArray& bytes, const QString& name, QStringView rootName, const QString& shownName, QString& error);

} // namespace chopmark::ofd
