#pragma once

// What reading the document and reading a page's text share: the files of
// a package as XML, IDs, and the template pages a page is drawn over.

#include "ofd_package.h"
#include "ofd_xml.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace chopmark::ofd {

// A file of the package read as XML; error names the document and the file.
struct EntryXml {
    std::optional<XmlElement> root;
    QString error;
};
[[nodiscard]] EntryXml readEntryXml(const Package& package, const QString& entry, const QString& shownName);
// Only as far as the root's first child named stopBefore (readXmlHead).
[[nodiscard]] EntryXml readEntryXmlHead(
    const Package& package, const QString& entry, const QString& shownName, QStringView stopBefore);
// The same for bytes already at hand, the file's name given.
[[nodiscard]] EntryXml readXmlOf(
    const QByteArray& bytes, const QString& entry, const QString& shownName, QStringView stopBefore = {});

// An ID as OFD writes it (ST_ID): a positive whole number.
[[nodiscard]] std::optional<quint64> parseId(const QString& text);

// CommonData's TemplatePage entries: ID to entry name.
struct TemplatePages {
    std::map<quint64, QString> pathById;
    QString error;
};
[[nodiscard]] TemplatePages templatePagesOf(
    const Package& package, const XmlElement& document, const QString& documentPath, const QString& shownName);

// The template pages under a page, in drawing order, each read; a template
// may name templates of its own, which come before it.
struct PageTemplates {
    std::vector<std::pair<QString, XmlElement>> pages; // entry name, its root
    QString error;
};
[[nodiscard]] PageTemplates templatesOfPage(const Package& package, const TemplatePages& templates,
    const XmlElement& page, const QString& pagePath, const QString& shownName);

} // namespace chopmark::ofd
