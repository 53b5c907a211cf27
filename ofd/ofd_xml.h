#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace chopmark::ofd {

// The namespace this program writes, and the older one still found in
// documents; both are read alike.
inline constexpr char16_t kNamespace[] = u"http://www.ofdspec.org/2016";
inline constexpr char16_t kOldNamespace[] = u"http://www.ofdspec.org";

inline constexpr int kDeepestXml = 200; // nesting
inline constexpr int kMostXmlElements = 2'000'000; // in one file

// One element of an OFD XML file, read whole. Names are local names: the
// prefix is whatever the writer chose, the namespace one of the two above
// (or none: some writers leave it out).
struct XmlElement {
    QString name;
    std::vector<std::pair<QString, QString>> attributes; // local name, value
    QString text; // the element's own character data, joined
    std::vector<XmlElement> children;
    qint64 start = 0; // offset of "<" of the start tag in the file's bytes
    qint64 contentEnd = 0; // offset of "<" of the end tag (== offset after the start tag for an empty element)

    [[nodiscard]] std::optional<QString> attribute(QStringView local) const;
    [[nodiscard]] const XmlElement* child(QStringView local) const;
    // The first element down a path of local names ("CommonData/PageArea/PhysicalBox").
    [[nodiscard]] const XmlElement* find(QStringView path) const;
    [[nodiscard]] std::vector<const XmlElement*> childrenNamed(QStringView local) const;
};

struct XmlRead {
    std::optional<XmlElement> root;
    QString error; // one Chinese line naming the file: not well formed, a DOCTYPE or entity, too deep, too large
};

// Reads an XML file of a package (UTF-8, a BOM allowed). A DOCTYPE, any
// entity reference other than the five predefined ones and the character
// references, and nesting past kDeepestXml are refused.
[[nodiscard]] XmlRead readXml(const QByteArray& bytes, const QString& shownName);

// The same, but only as far as the root's first child named stopBefore:
// what comes before a page's content (its templates, resources and size)
// without reading the content, which may be most of a document. The root's
// contentEnd is then not known; nothing after that child is checked.
[[nodiscard]] XmlRead readXmlHead(const QByteArray& bytes, const QString& shownName, QStringView stopBefore);

// Text escaped for an attribute value or character data.
[[nodiscard]] QString escapedXml(const QString& text);

// Numbers as OFD writes them: at most 3 decimals, no trailing zeros, "." always.
[[nodiscard]] QString ofdNumber(double value);

// "x y w h" (ST_Box), every part a finite number, w and h not negative and
// none past 100000 mm; nothing otherwise.
[[nodiscard]] std::optional<std::array<double, 4>> parseBox(const QString& text);

} // namespace chopmark::ofd
