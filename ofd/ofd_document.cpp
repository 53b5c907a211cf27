/*
 * Reads an OFD package from its entry file down to a list of pages and signatures, and refuses it
 * at the first problem with one Chinese message. openDocument opens the package and hands it to
 * readDocument, which follows OFD.xml to the document file, notes the resource and annotation
 * paths, then has Reader go through the pages and, last, the signatures. Reader's methods leave
 * their message in its error field and return false or nothing; readDocument turns that into the
 * failed result. References are resolved against the folder of the file that holds them.
 */
#include "ofd_document.h"
#include "ofd_reading.h"
#include "ofd_xml.h"

#include <QXmlStreamReader>

#include <set>

namespace chopmark::ofd {

namespace {

// Both limits are checked on the length of the list, before the first page or signature in it is
// looked at.
constexpr int kMostPages = 100000;
constexpr int kMostSignatures = 10000;

// XmlElement keeps local names only; the namespace OFD.xml's root element
// is in is what new files are written with.
QString rootNamespace(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    // atEnd() also turns true on malformed XML, so a broken file ends the loop and yields an empty
    // namespace.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.namespaceUri().toString();
    }
    return {};
}

// Some writers number signatures "s001": the number in it is what a new
// signature's ID has to stay above.
quint64 trailingNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype start = trimmed.size();
    // isDigit() accepts digits of other scripts too; the test against 0x80 leaves just 0 to 9.
    while (start > 0 && trimmed.at(start - 1).isDigit() && trimmed.at(start - 1).unicode() < 0x80)
        --start;
    // Eighteen digits always fit in a quint64, so the conversion cannot overflow. "s001" gives 1;
    // a text that does not end in a digit, such as "12a", gives 0.
    const QString digits = trimmed.mid(start).right(18);
    return digits.isEmpty() ? 0 : digits.toULongLong();
}

// Nothing comes back both for a missing element and for a box that is unreadable or has no area. A
// caller that must tell the two apart tests the element first.
std::optional<QRectF> boxOf(const XmlElement* element)
{
    if (!element)
        return std::nullopt;
    const auto box = parseBox(element->text);
    if (!box || (*box)[2] <= 0 || (*box)[3] <= 0)
        return std::nullopt;
    // The four numbers are left, top, width and height: 0, 0, 210, 297 make a box 210 wide and 297
    // high.
    return QRectF((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
}

struct Reader {
    // Both references are borrowed, so the package and the name must outlive the Reader.
    const Package& package;
    const QString& shownName;
    QString error;

    // Returns an empty optional so that existing() can record the message and leave in one
    // statement. The methods that return bool ignore the result and return false themselves.
    std::optional<QString> fail(const QString& message)
    {
        error = message;
        return std::nullopt;
    }

    // A reference that must lead to a file of the package.
    std::optional<QString> existing(const QString& folder, const QString& reference, const QString& from)
    {
        // An empty path means the reference does not resolve to a place in the package, which gets
        // a different message from a well-formed path with no file behind it.
        const QString path = resolvePath(folder, reference);
        if (path.isEmpty())
            return fail(QStringLiteral("OFD 文档“%1”中“%2”所指的“%3”不在包内").arg(shownName, from, reference));
        if (!package.contains(path))
            return fail(QStringLiteral("OFD 文档“%1”中“%2”所指的“%3”不存在").arg(shownName, from, reference));
        return path;
    }

    // A reference to a file the document may still lack (a stamp adds it);
    // nothing when the element is not there.
    bool optionalPath(
        const XmlElement* element, const QString& folder, const QString& from, std::optional<QString>& into)
    {
        // An absent or blank element counts as success and leaves the target unset; false is kept
        // for a reference that cannot be resolved.
        if (!element || element->text.trimmed().isEmpty())
            return true;
        const QString path = resolvePath(folder, element->text);
        if (path.isEmpty()) {
            fail(QStringLiteral("OFD 文档“%1”中“%2”所指的“%3”不在包内").arg(shownName, from, element->text.trimmed()));
            return false;
        }
        into = path;
        return true;
    }

    bool readPages(const XmlElement& document, const QString& documentPath, OfdDocument& into);
    bool readSignatures(const QString& path, OfdDocument& into);
};

// Appends one OfdPage for each listed page, in the order of the list. On failure the pages read so
// far stay in into, so the caller has to discard the document, as readDocument does.
bool Reader::readPages(const XmlElement& document, const QString& documentPath, OfdDocument& into)
{
    const QString folder = folderOf(documentPath);
    std::optional<QRectF> documentBox;
    // A document without a default size is accepted here, since its pages or their templates may
    // give their own. A size that is present but unreadable is refused at once.
    if (const XmlElement* physical = document.find(u"CommonData/PageArea/PhysicalBox")) {
        documentBox = boxOf(physical);
        if (!documentBox) {
            fail(QStringLiteral("OFD 文档“%1”中“%2”的页面大小“%3”无法读取")
                     .arg(shownName, documentPath, physical->text.trimmed()));
            return false;
        }
    }
    // Collected once, ahead of the loop, because every page looks up its templates in this set.
    const TemplatePages templates = templatePagesOf(package, document, documentPath, shownName);
    if (!templates.error.isEmpty()) {
        fail(templates.error);
        return false;
    }

    const XmlElement* pages = document.child(u"Pages");
    // A missing Pages element becomes an empty list and so gets the same refusal as an empty one.
    const std::vector<const XmlElement*> listed
        = pages ? pages->childrenNamed(u"Page") : std::vector<const XmlElement*>();
    if (listed.empty()) {
        fail(QStringLiteral("OFD 文档“%1”中“%2”没有页面").arg(shownName, documentPath));
        return false;
    }
    if (listed.size() > std::size_t(kMostPages)) {
        fail(QStringLiteral("OFD 文档“%1”有 %2 页，最多接受 %3 页").arg(shownName).arg(listed.size()).arg(kMostPages));
        return false;
    }
    std::set<quint64> ids;
    std::set<QString> paths;
    for (const XmlElement* page : listed) {
        const QString idText = page->attribute(u"ID").value_or(QString());
        const std::optional<quint64> id = parseId(idText);
        if (!id) {
            fail(QStringLiteral("OFD 文档“%1”中“%2”的页面编号“%3”不是数字").arg(shownName, documentPath, idText));
            return false;
        }
        // insert() reports false when the value is already in the set. IDs are compared as
        // numbers, after parsing, rather than as text.
        if (!ids.insert(*id).second) {
            fail(QStringLiteral("OFD 文档“%1”中“%2”有两个编号为 %3 的页面").arg(shownName, documentPath).arg(*id));
            return false;
        }
        const auto path = existing(folder, page->attribute(u"BaseLoc").value_or(QString()), documentPath);
        if (!path)
            return false;
        // Two IDs may not share one file either, so each path stands for exactly one page.
        if (!paths.insert(*path).second) {
            fail(QStringLiteral("OFD 文档“%1”中“%2”把“%3”列为两个页面").arg(shownName, documentPath, *path));
            return false;
        }
        if (*path == documentPath) {
            fail(QStringLiteral("OFD 文档“%1”中“%2”的页面指回了它自己").arg(shownName, documentPath));
            return false;
        }
        // The page's content is read when its text is wanted (pageText);
        // here only what comes before it.
        EntryXml content = readEntryXmlHead(package, *path, shownName, u"Content");
        if (!content.root) {
            fail(content.error);
            return false;
        }
        if (content.root->name != QLatin1String("Page")) {
            fail(QStringLiteral("OFD 文档“%1”中的“%2”不是页面").arg(shownName, *path));
            return false;
        }
        const PageTemplates under = templatesOfPage(package, templates, *content.root, *path, shownName);
        if (!under.error.isEmpty()) {
            fail(under.error);
            return false;
        }
        // The page's own size, else the template's it is drawn over, else
        // the document's.
        std::optional<QRectF> box;
        // The page's own size must be readable if it is there; falling back to a template would
        // hide a damaged value.
        if (const XmlElement* physical = content.root->find(u"Area/PhysicalBox")) {
            box = boxOf(physical);
            if (!box) {
                fail(QStringLiteral("OFD 文档“%1”中“%2”的页面大小“%3”无法读取")
                         .arg(shownName, *path, physical->text.trimmed()));
                return false;
            }
        }
        // Goes from the last template to the first and stops at the first usable size. With two
        // templates of which the last has no size, the first one's is taken. An unreadable
        // template size is passed over, unlike the page's own.
        for (auto it = under.pages.rbegin(); !box && it != under.pages.rend(); ++it)
            box = boxOf(it->second.find(u"Area/PhysicalBox"));
        if (!box)
            box = documentBox;
        if (!box) {
            fail(QStringLiteral("OFD 文档“%1”中的页面“%2”没有大小").arg(shownName, *path));
            return false;
        }
        // The ID is written back from the parsed number, so it no longer depends on how the file
        // spelled it.
        into.pages.push_back(OfdPage { QString::number(*id), *path, *box });
    }
    return true;
}

// Fills the signature list and works out the highest signature number in use. Every entry needs an
// ID of its own, a known type and a file that exists in the package.
bool Reader::readSignatures(const QString& path, OfdDocument& into)
{
    EntryXml read = readEntryXml(package, path, shownName);
    if (!read.root) {
        fail(read.error);
        return false;
    }
    if (read.root->name != QLatin1String("Signatures")) {
        fail(QStringLiteral("OFD 文档“%1”中的“%2”不是签名列表").arg(shownName, path));
        return false;
    }
    const QString folder = folderOf(path);
    // Starts from the number the list states and is raised by each ID below, so a stated maximum
    // that is too low does no harm: a MaxSignId of 2 with the IDs s001 and s007 ends at 7.
    quint64 largest = 0;
    if (const XmlElement* max = read.root->child(u"MaxSignId"))
        largest = trailingNumber(max->text);
    const std::vector<const XmlElement*> listed = read.root->childrenNamed(u"Signature");
    if (listed.size() > std::size_t(kMostSignatures)) {
        fail(QStringLiteral("OFD 文档“%1”中的“%2”列了 %3 个签名，最多接受 %4 个")
                 .arg(shownName, path)
                 .arg(listed.size())
                 .arg(kMostSignatures));
        return false;
    }
    std::set<QString> ids;
    for (const XmlElement* signature : listed) {
        const QString id = signature->attribute(u"ID").value_or(QString()).trimmed();
        if (id.isEmpty()) {
            fail(QStringLiteral("OFD 文档“%1”中的“%2”有一个签名没有编号").arg(shownName, path));
            return false;
        }
        // Compared as trimmed text, not by number: "s1" and "s001" are two different signatures
        // here.
        if (!ids.insert(id).second) {
            fail(QStringLiteral("OFD 文档“%1”中的“%2”有两个编号为“%3”的签名").arg(shownName, path, id));
            return false;
        }
        QString type = signature->attribute(u"Type").value_or(QString()).trimmed();
        // A signature that states no type is taken as a Seal; any other word than the two below is
        // refused.
        if (type.isEmpty())
            type = QStringLiteral("Seal");
        if (type != QLatin1String("Seal") && type != QLatin1String("Sign")) {
            fail(QStringLiteral("OFD 文档“%1”中“%2”的签名“%3”类型“%4”未知").arg(shownName, path, id, type));
            return false;
        }
        const auto at = existing(folder, signature->attribute(u"BaseLoc").value_or(QString()), path);
        if (!at)
            return false;
        largest = std::max(largest, trailingNumber(id));
        into.signatures.push_back(SignatureEntry { id, type, *at });
    }
    into.maxSignId = largest;
    return true;
}

} // namespace

// Returns either a complete document or a message, never a partly read document. The order
// matters: the document file's path has to be known before its references can be resolved.
DocumentRead readDocument(const Package& package, const QString& shownName)
{
    Reader reader { package, shownName, {} };
    // Captures by reference, so it picks up the message as it stands when called. It is for
    // failures of the Reader's methods; the other checks build their own result.
    const auto failed = [&] { return DocumentRead { std::nullopt, reader.error }; };
    const QString ofdPath = QStringLiteral("OFD.xml");
    EntryXml ofd = readEntryXml(package, ofdPath, shownName);
    if (!ofd.root)
        return DocumentRead { std::nullopt, ofd.error };
    if (ofd.root->name != QLatin1String("OFD"))
        return DocumentRead { std::nullopt,
            QStringLiteral("OFD 文档“%1”中的“OFD.xml”不是 OFD 入口文件").arg(shownName) };
    const XmlElement* body = ofd.root->child(u"DocBody");
    const XmlElement* docRoot = body ? body->child(u"DocRoot") : nullptr;
    if (!docRoot || docRoot->text.trimmed().isEmpty())
        return DocumentRead { std::nullopt,
            QStringLiteral("OFD 文档“%1”中的“OFD.xml”没有指明文档（DocRoot）").arg(shownName) };

    OfdDocument document;
    document.namespaceUri = rootNamespace(package.file(ofdPath));
    // OFD.xml lies at the root of the package, hence the empty folder.
    const auto documentPath = reader.existing(QString(), docRoot->text, ofdPath);
    if (!documentPath)
        return failed();
    document.documentPath = *documentPath;
    if (document.documentPath == ofdPath)
        return DocumentRead { std::nullopt, QStringLiteral("OFD 文档“%1”中的“OFD.xml”指回了它自己").arg(shownName) };

    EntryXml read = readEntryXml(package, document.documentPath, shownName);
    if (!read.root)
        return DocumentRead { std::nullopt, read.error };
    const XmlElement& root = *read.root;
    if (root.name != QLatin1String("Document"))
        return DocumentRead { std::nullopt,
            QStringLiteral("OFD 文档“%1”中的“%2”不是文档").arg(shownName, document.documentPath) };
    const QString folder = folderOf(document.documentPath);
    if (const XmlElement* max = root.find(u"CommonData/MaxUnitID")) {
        // A plain 0 is let through even if parseId gives nothing for it, and maxUnitId is then 0.
        // Other text that does not parse is refused.
        const std::optional<quint64> id = parseId(max->text);
        if (!id && max->text.trimmed() != QLatin1String("0"))
            return DocumentRead { std::nullopt,
                QStringLiteral("OFD 文档“%1”中“%2”的最大编号“%3”不是数字")
                    .arg(shownName, document.documentPath, max->text.trimmed()) };
        document.maxUnitId = id.value_or(0);
    }
    // The || chain stops at the first reference that fails, so the message returned belongs to
    // that one.
    if (!reader.optionalPath(root.find(u"CommonData/PublicRes"), folder, document.documentPath, document.publicResPath)
        || !reader.optionalPath(
            root.find(u"CommonData/DocumentRes"), folder, document.documentPath, document.documentResPath)
        || !reader.optionalPath(root.child(u"Annotations"), folder, document.documentPath, document.annotationsPath))
        return failed();
    if (!reader.readPages(root, document.documentPath, document))
        return failed();

    // The signature list is named in OFD.xml's DocBody, not in the document file, so its path is
    // resolved from the root again. A missing or blank element means there are no signatures, and
    // signaturesPath stays unset.
    if (const XmlElement* signatures = body->child(u"Signatures");
        signatures && !signatures->text.trimmed().isEmpty()) {
        const auto path = reader.existing(QString(), signatures->text, ofdPath);
        if (!path)
            return failed();
        document.signaturesPath = *path;
        if (!reader.readSignatures(*path, document))
            return failed();
    }
    return DocumentRead { std::move(document), {} };
}

// On failure just the error is filled in; the package and the document are handed over together,
// once both have been read.
OpenedDocument openDocument(const QByteArray& bytes, const QString& shownName)
{
    OpenedDocument opened;
    Package::Opened package = Package::open(bytes, shownName);
    if (!package.package) {
        opened.error = package.error;
        return opened;
    }
    DocumentRead document = readDocument(*package.package, shownName);
    if (!document.document) {
        opened.error = document.error;
        return opened;
    }
    // Moved only now, because readDocument works on the package by reference.
    opened.package = std::move(package.package);
    opened.document = std::move(*document.document);
    return opened;
}

} // namespace chopmark::ofd
