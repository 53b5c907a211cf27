/*
 * Reads entries of a package as XML and finds the template pages that lie under a page.
 * templatePagesOf maps the document's template IDs to entry names, and templatesOfPage follows a
 * page's Template elements through that map, reading each template on the way. Failures come back
 * as an error text in the returned value, so callers look at it before using the rest.
 */
#include "ofd_reading.h"

#include <algorithm>
#include <set>

namespace chopmark::ofd {

namespace {

// Templates over templates are rare; a chain deeper than this is a loop
// in all but name.
constexpr int kDeepestTemplates = 8;

} // namespace

EntryXml readEntryXml(const Package& package, const QString& entry, const QString& shownName)
{
    if (!package.contains(entry))
        return { std::nullopt, QStringLiteral("OFD 文档“%1”中缺少“%2”").arg(shownName, entry) };
    return readXmlOf(package.file(entry), entry, shownName);
}

EntryXml readEntryXmlHead(
    const Package& package, const QString& entry, const QString& shownName, QStringView stopBefore)
{
    if (!package.contains(entry))
        return { std::nullopt, QStringLiteral("OFD 文档“%1”中缺少“%2”").arg(shownName, entry) };
    return readXmlOf(package.file(entry), entry, shownName, stopBefore);
}

// Both entry readers end here. The parser's own lead is cut off when it is there, so the file is
// not named twice; a message without that lead is kept whole.
EntryXml readXmlOf(const QByteArray& bytes, const QString& entry, const QString& shownName, QStringView stopBefore)
{
    XmlRead read = readXmlHead(bytes, entry, stopBefore);
    if (!read.root) {
        // readXml names only the file; the message here names the document too.
        QString why = read.error;
        const QString lead = QStringLiteral("“%1”不是合法的 XML：").arg(entry);
        if (why.startsWith(lead))
            why = why.mid(lead.size());
        return { std::nullopt, QStringLiteral("OFD 文档“%1”中的“%2”不是合法的 XML：%3").arg(shownName, entry, why) };
    }
    return { std::move(read.root), {} };
}

// Blanks around the number are allowed, a sign is not. At most 18 digits keep the value below
// 10^18, well within quint64. Leading zeros count towards that length but not the value: "007"
// gives 7, while "0" gives nothing.
std::optional<quint64> parseId(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 18)
        return std::nullopt;
    for (const QChar c : trimmed) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const quint64 id = trimmed.toULongLong(&ok);
    if (!ok || id == 0)
        return std::nullopt;
    return id;
}

// Stops at the first bad entry, leaving the earlier ones in the map beside the error. A document
// without CommonData has no templates, which is no error.
TemplatePages templatePagesOf(
    const Package& package, const XmlElement& document, const QString& documentPath, const QString& shownName)
{
    TemplatePages templates;
    const XmlElement* common = document.child(u"CommonData");
    if (!common)
        return templates;
    const QString folder = folderOf(documentPath);
    for (const XmlElement* page : common->childrenNamed(u"TemplatePage")) {
        const std::optional<quint64> id = parseId(page->attribute(u"ID").value_or(QString()));
        if (!id) {
            templates.error = QStringLiteral("OFD 文档“%1”中“%2”的模板页编号“%3”不是数字")
                                  .arg(shownName, documentPath, page->attribute(u"ID").value_or(QString()));
            return templates;
        }
        const QString reference = page->attribute(u"BaseLoc").value_or(QString());
        const QString path = resolvePath(folder, reference);
        if (path.isEmpty() || !package.contains(path)) {
            templates.error
                = QStringLiteral("OFD 文档“%1”中“%2”所指的模板页“%3”不在包里").arg(shownName, documentPath, reference);
            return templates;
        }
        // emplace does not overwrite, so a false second means the ID is taken. IDs are compared as
        // numbers: "7" and "07" clash.
        if (!templates.pathById.emplace(*id, path).second) {
            templates.error
                = QStringLiteral("OFD 文档“%1”中“%2”有两个编号为 %3 的模板页").arg(shownName, documentPath).arg(*id);
            return templates;
        }
    }
    return templates;
}

namespace {

// Depth-first, templates of a template before it; "open" holds the chain
// being followed, so that a page reached again through it is a loop.
bool collectTemplates(const Package& package, const TemplatePages& templates, const XmlElement& page,
    const QString& pagePath, const QString& shownName, std::vector<QString>& open, std::set<QString>& done,
    PageTemplates& result)
{
    // The chain includes the starting page: with seven templates nested its size is 8 and passes,
    // and entering an eighth makes it 9 and is refused.
    if (int(open.size()) > kDeepestTemplates) {
        result.error = QStringLiteral("OFD 文档“%1”中“%2”的模板页层层套用超过 %3 层")
                           .arg(shownName, pagePath)
                           .arg(kDeepestTemplates);
        return false;
    }
    for (const XmlElement* use : page.childrenNamed(u"Template")) {
        const QString idText = use->attribute(u"TemplateID").value_or(QString());
        const std::optional<quint64> id = parseId(idText);
        // An ID that cannot be parsed ends up at end() too, so it gets the same message as an
        // unknown one.
        const auto found = id ? templates.pathById.find(*id) : templates.pathById.end();
        if (found == templates.pathById.end()) {
            result.error
                = QStringLiteral("OFD 文档“%1”中“%2”所用的模板页“%3”没有定义").arg(shownName, pagePath, idText);
            return false;
        }
        const QString& path = found->second;
        if (std::find(open.begin(), open.end(), path) != open.end()) {
            result.error
                = QStringLiteral("OFD 文档“%1”中“%2”的模板页“%3”又套用回了自己").arg(shownName, pagePath, path);
            return false;
        }
        if (done.count(path))
            continue; // drawn once is enough
        EntryXml read = readEntryXml(package, path, shownName);
        if (!read.root) {
            result.error = read.error;
            return false;
        }
        if (read.root->name != QLatin1String("Page")) {
            result.error = QStringLiteral("OFD 文档“%1”中的模板页“%2”不是页面").arg(shownName, path);
            return false;
        }
        // On the chain only while its own templates are followed. A failure leaves it there, which
        // does no harm because the whole search is then given up.
        open.push_back(path);
        if (!collectTemplates(package, templates, *read.root, path, shownName, open, done, result))
            return false;
        open.pop_back();
        done.insert(path);
        // Moved only now, since the recursion above was still reading this root. Adding it after
        // the recursion puts its own templates first: when a page uses A and B and both use C, the
        // order is C, A, B.
        result.pages.emplace_back(path, std::move(*read.root));
    }
    return true;
}

} // namespace

// The chain starts with the page itself, so a template that leads back to it counts as a loop. On
// failure the templates gathered so far are dropped, leaving only the error.
PageTemplates templatesOfPage(const Package& package, const TemplatePages& templates, const XmlElement& page,
    const QString& pagePath, const QString& shownName)
{
    PageTemplates result;
    std::vector<QString> open { pagePath };
    std::set<QString> done;
    if (!collectTemplates(package, templates, page, pagePath, shownName, open, done, result))
        result.pages.clear();
    return result;
}

} // namespace chopmark::ofd
