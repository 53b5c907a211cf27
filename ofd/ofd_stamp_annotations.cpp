#include "ofd_stamp_annotations.h"

#include "ofd_xml.h"
#include "ofd_xml_edit.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace chopmark::ofd {

namespace {

// A cross-page stamp puts one picture on every page; more than a document
// may hold pages is not a request anyone makes.
constexpr std::size_t kMostPictures = 100000;
constexpr int kMostNameTries = 100000;
// IDs are unsigned 32-bit numbers to most readers.
constexpr quint64 kLargestId = 0xFFFFFFFFULL;
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr char kNewPrefix[] = "ofd:";

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}
QByteArray escaped(const QString& text)
{
    return escapedXml(text).toUtf8();
}
QByteArray number(quint64 value)
{
    return QByteArray::number(value);
}

// The files as they will be: the package under what has been changed, so
// that nothing reaches the package before every part has been made.
class Files {
public:
    explicit Files(const Package& package)
        : package_(package)
    {
    }
    [[nodiscard]] bool exists(const QString& name) const { return changed_.count(name) > 0 || package_.contains(name); }
    [[nodiscard]] bool taken(const QString& name) const { return exists(name) || reserved_.count(name) > 0; }
    [[nodiscard]] QByteArray file(const QString& name) const
    {
        const auto found = changed_.find(name);
        return found != changed_.end() ? found->second : package_.file(name);
    }
    void reserve(const QString& name) { reserved_.insert(name); }
    void put(const QString& name, QByteArray bytes)
    {
        if (changed_.count(name) == 0)
            order_.push_back(name);
        changed_[name] = std::move(bytes);
    }
    void writeInto(Package& package) const
    {
        for (const QString& name : order_)
            package.put(name, changed_.at(name));
    }

private:
    const Package& package_;
    std::map<QString, QByteArray> changed_;
    std::vector<QString> order_;
    std::set<QString> reserved_;
};

// The first name not yet used: candidate(0), candidate(1), ...
template<typename Candidate> QString freeName(const Files& files, Candidate candidate)
{
    for (int k = 0; k < kMostNameTries; ++k) {
        const QString name = candidate(k);
        if (!files.taken(name))
            return name;
    }
    return {};
}

QString numbered(const QString& stem, int k, const QString& suffix)
{
    return k == 0 ? stem + suffix : QStringLiteral("%1_%2%3").arg(stem).arg(k).arg(suffix);
}

// How a file in folder names the entry: relative when it lies below, else
// from the package root.
QString reference(const QString& folder, const QString& name)
{
    return name.startsWith(folder) ? name.mid(folder.size()) : QLatin1Char('/') + name;
}

using Part = XmlFile;

std::optional<Part> readPart(
    const Files& files, const QString& name, QStringView rootName, const QString& shownName, QString& error)
{
    return readXmlFile(files.file(name), name, rootName, shownName, error);
}

const XmlElement* firstOf(const XmlElement& parent, std::initializer_list<QStringView> names)
{
    for (const XmlElement& child : parent.children) {
        if (std::find(names.begin(), names.end(), QStringView(child.name)) != names.end())
            return &child;
    }
    return nullptr;
}

bool usableBox(const QRectF& box)
{
    for (const double value : { box.x(), box.y(), box.width(), box.height() }) {
        if (!std::isfinite(value) || std::abs(value) > 100000)
            return false;
    }
    return box.width() > 0 && box.height() > 0;
}

QByteArray boxText(const QRectF& box)
{
    return utf8(
        QStringList { ofdNumber(box.x()), ofdNumber(box.y()), ofdNumber(box.width()), ofdNumber(box.height()) }.join(
            QLatin1Char(' ')));
}

QByteArray newFile(const QByteArray& rootName, const QByteArray& attributes, const QByteArray& content)
{
    const QByteArray qualified = kNewPrefix + rootName;
    return kDeclaration
        + ('<' + qualified + " xmlns:ofd=\"" + utf8(QString::fromUtf16(kNamespace)) + '"' + attributes + '>' + content
            + "</" + qualified + ">\n");
}

QByteArray element(const QByteArray& prefix, const QByteArray& name, const QByteArray& content)
{
    return '<' + prefix + name + '>' + content + "</" + prefix + name + '>';
}

// One annotation file of a page and what goes into it.
struct PageAnnots {
    QString path;
    std::optional<Part> part; // when the file exists
    QByteArray prefix;
    QByteArray annots;
};

class Stamper {
public:
    Stamper(Package& package, OfdDocument& document, const QString& shownName)
        : package_(package)
        , document_(document)
        , shown_(shownName)
        , files_(package)
    {
    }

    QString run(const std::vector<PagePicture>& pictures);

private:
    bool readDocumentXml();
    bool readResources();
    bool readAnnotations();
    std::optional<std::size_t> annotsOfPage(int pageIndex);
    std::optional<quint64> resourceOf(const QByteArray& png);
    bool writeDocumentXml();
    bool writeResources();
    bool writeAnnotations();
    bool failed(const QString& error)
    {
        error_ = error;
        return false;
    }
    bool cannotEdit(const QString& name)
    {
        return failed(QStringLiteral("OFD 文档“%1”中的“%2”无法在原有内容中加入新的部分").arg(shown_, name));
    }
    quint64 nextId() { return ++lastId_; }

    Package& package_;
    OfdDocument& document_;
    QString shown_;
    Files files_;
    QString error_;

    std::optional<Part> documentXml_;
    quint64 lastId_ = 0;

    QString resPath_;
    std::optional<Part> res_;
    QString mediaFolder_;
    QByteArray mediaPrefix_;
    QByteArray media_; // new MultiMedia elements
    std::vector<std::pair<QByteArray, quint64>> registered_; // a picture given twice is stored once

    QString annotationsPath_;
    std::optional<Part> annotations_;
    QByteArray pageEntries_; // new Page elements of Annotations.xml
    std::vector<PageAnnots> pageFiles_;
    std::map<int, std::size_t> fileOfPage_;
};

QString Stamper::run(const std::vector<PagePicture>& pictures)
{
    if (pictures.empty())
        return {};
    if (!document_.signatures.empty())
        return QStringLiteral("OFD 文档“%1”已有签名：加盖不签名的印章会使这些签名失效").arg(shown_);
    if (pictures.size() > kMostPictures)
        return QStringLiteral("要盖在 OFD 文档“%1”上的印章超过了 %2 个").arg(shown_).arg(kMostPictures);
    static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
    for (const PagePicture& picture : pictures) {
        if (picture.pageIndex < 0 || static_cast<std::size_t>(picture.pageIndex) >= document_.pages.size())
            return QStringLiteral("OFD 文档“%1”没有第 %2 页").arg(shown_).arg(qint64(picture.pageIndex) + 1);
        if (!usableBox(picture.boundaryMm))
            return QStringLiteral("OFD 文档“%1”第 %2 页上印章的位置或大小不合法")
                .arg(shown_)
                .arg(picture.pageIndex + 1);
        if (!picture.png.startsWith(QByteArray::fromRawData(kPngSignature, sizeof kPngSignature - 1)))
            return QStringLiteral("OFD 文档“%1”第 %2 页上印章的图片不是 PNG").arg(shown_).arg(picture.pageIndex + 1);
    }
    if (!readDocumentXml() || !readResources() || !readAnnotations())
        return error_;
    if (lastId_ > kLargestId - 3 * pictures.size())
        return QStringLiteral("OFD 文档“%1”中的“%2”的 MaxUnitID 已到上限，无法再加入印章")
            .arg(shown_, document_.documentPath);

    const QByteArray date = utf8(QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
    for (const PagePicture& picture : pictures) {
        const auto resource = resourceOf(picture.png);
        const auto index = annotsOfPage(picture.pageIndex);
        if (!resource || !index)
            return error_;
        PageAnnots& target = pageFiles_[*index];
        const QByteArray& p = target.prefix;
        const QByteArray w = utf8(ofdNumber(picture.boundaryMm.width()));
        const QByteArray h = utf8(ofdNumber(picture.boundaryMm.height()));
        const quint64 annotId = nextId();
        const quint64 imageId = nextId();
        target.annots += '<' + p + "Annot ID=\"" + number(annotId)
            + "\" Type=\"Stamp\" Creator=\"chopmark\" LastModDate=\"" + date + "\"><" + p + "Appearance Boundary=\""
            + boxText(picture.boundaryMm) + "\"><" + p + "ImageObject ID=\"" + number(imageId) + "\" ResourceID=\""
            + number(*resource) + "\" Boundary=\"0 0 " + w + ' ' + h + "\" CTM=\"" + w + " 0 0 " + h + " 0 0\"/></" + p
            + "Appearance></" + p + "Annot>";
    }

    if (!writeResources() || !writeAnnotations() || !writeDocumentXml())
        return error_;
    files_.writeInto(package_);
    document_.maxUnitId = lastId_;
    document_.documentResPath = resPath_;
    document_.annotationsPath = annotationsPath_;
    return {};
}

bool Stamper::readDocumentXml()
{
    documentXml_ = readPart(files_, document_.documentPath, u"Document", shown_, error_);
    if (!documentXml_)
        return false;
    const XmlElement* commonData = documentXml_->root.child(u"CommonData");
    if (commonData == nullptr)
        return failed(QStringLiteral("OFD 文档“%1”中的“%2”缺少 CommonData").arg(shown_, document_.documentPath));
    // IDs go above both what the document says and what we were told.
    lastId_ = document_.maxUnitId;
    if (const XmlElement* maxUnitId = commonData->child(u"MaxUnitID")) {
        bool ok = false;
        const quint64 written = maxUnitId->text.trimmed().toULongLong(&ok);
        if (ok)
            lastId_ = std::max(lastId_, written);
    }
    return true;
}

bool Stamper::readResources()
{
    const QString documentFolder = folderOf(document_.documentPath);
    if (!document_.documentResPath) {
        resPath_ = freeName(files_,
            [&](int k) { return numbered(documentFolder + QStringLiteral("DocumentRes"), k, QStringLiteral(".xml")); });
        if (resPath_.isEmpty())
            return failed(QStringLiteral("OFD 文档“%1”中找不到可用的资源文件名").arg(shown_));
        files_.reserve(resPath_);
        mediaFolder_ = folderOf(resPath_) + QStringLiteral("Res/");
        mediaPrefix_ = kNewPrefix;
        return true;
    }
    resPath_ = *document_.documentResPath;
    res_ = readPart(files_, resPath_, u"Res", shown_, error_);
    if (!res_)
        return false;
    mediaFolder_ = folderOf(resPath_);
    const QString baseLoc = res_->root.attribute(u"BaseLoc").value_or(QString()).trimmed();
    if (!baseLoc.isEmpty()) {
        const QString folder = resolvePath(folderOf(resPath_), baseLoc);
        if (folder.isEmpty())
            return failed(QStringLiteral("OFD 文档“%1”中的“%2”的 BaseLoc 指向文档之外").arg(shown_, resPath_));
        mediaFolder_ = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    }
    XmlEdit edit(res_->bytes);
    const XmlElement* multiMedias = res_->root.child(u"MultiMedias");
    const auto prefix = edit.prefixOf(multiMedias != nullptr ? *multiMedias : res_->root);
    if (!prefix)
        return cannotEdit(resPath_);
    mediaPrefix_ = *prefix;
    return true;
}

bool Stamper::readAnnotations()
{
    if (!document_.annotationsPath) {
        const QString folder = folderOf(document_.documentPath) + QStringLiteral("Annots/");
        annotationsPath_ = freeName(
            files_, [&](int k) { return numbered(folder + QStringLiteral("Annotations"), k, QStringLiteral(".xml")); });
        if (annotationsPath_.isEmpty())
            return failed(QStringLiteral("OFD 文档“%1”中找不到可用的批注文件名").arg(shown_));
        files_.reserve(annotationsPath_);
        return true;
    }
    annotationsPath_ = *document_.annotationsPath;
    annotations_ = readPart(files_, annotationsPath_, u"Annotations", shown_, error_);
    return annotations_.has_value();
}

std::optional<quint64> Stamper::resourceOf(const QByteArray& png)
{
    for (const auto& [bytes, id] : registered_) {
        if (bytes == png)
            return id;
    }
    const QString name = freeName(files_, [&](int k) { return mediaFolder_ + QStringLiteral("stamp_%1.png").arg(k); });
    if (name.isEmpty()) {
        failed(QStringLiteral("OFD 文档“%1”中找不到可用的图片文件名").arg(shown_));
        return std::nullopt;
    }
    files_.put(name, png);
    const quint64 id = nextId();
    registered_.emplace_back(png, id);
    const QByteArray& p = mediaPrefix_;
    media_ += '<' + p + "MultiMedia ID=\"" + number(id) + "\" Type=\"Image\">"
        + element(p, "MediaFile", escaped(reference(mediaFolder_, name))) + "</" + p + "MultiMedia>";
    return id;
}

std::optional<std::size_t> Stamper::annotsOfPage(int pageIndex)
{
    if (const auto known = fileOfPage_.find(pageIndex); known != fileOfPage_.end())
        return known->second;
    const OfdPage& page = document_.pages[static_cast<std::size_t>(pageIndex)];
    const QString folder = folderOf(annotationsPath_);
    QString path;
    const XmlElement* entry = nullptr;
    if (annotations_) {
        for (const XmlElement* candidate : annotations_->root.childrenNamed(u"Page")) {
            if (candidate->attribute(u"PageID").value_or(QString()).trimmed() == page.id) {
                entry = candidate;
                break;
            }
        }
    }
    if (entry != nullptr) {
        const XmlElement* fileLoc = entry->child(u"FileLoc");
        path = fileLoc != nullptr ? resolvePath(folder, fileLoc->text.trimmed()) : QString();
        if (path.isEmpty()) {
            failed(QStringLiteral("OFD 文档“%1”中的“%2”没有给出第 %3 页批注文件的合法位置")
                       .arg(shown_, annotationsPath_)
                       .arg(pageIndex + 1));
            return std::nullopt;
        }
    } else {
        const QString stem = folder + QStringLiteral("Page_%1/Annotation").arg(pageIndex);
        path = freeName(files_, [&](int k) { return numbered(stem, k, QStringLiteral(".xml")); });
        if (path.isEmpty()) {
            failed(QStringLiteral("OFD 文档“%1”中找不到可用的批注文件名").arg(shown_));
            return std::nullopt;
        }
        files_.reserve(path);
        const QByteArray p = annotations_
            ? XmlEdit(annotations_->bytes).prefixOf(annotations_->root).value_or(kNewPrefix)
            : QByteArray(kNewPrefix);
        pageEntries_ += '<' + p + "Page PageID=\"" + escaped(page.id) + "\">"
            + element(p, "FileLoc", escaped(reference(folder, path))) + "</" + p + "Page>";
    }
    auto same = std::find_if(pageFiles_.begin(), pageFiles_.end(), [&](const PageAnnots& f) { return f.path == path; });
    std::size_t index = static_cast<std::size_t>(same - pageFiles_.begin());
    if (same == pageFiles_.end()) {
        PageAnnots annots { path, std::nullopt, kNewPrefix, {} };
        if (files_.exists(path)) {
            annots.part = readPart(files_, path, u"PageAnnot", shown_, error_);
            if (!annots.part)
                return std::nullopt;
            const auto prefix = XmlEdit(annots.part->bytes).prefixOf(annots.part->root);
            if (!prefix) {
                cannotEdit(path);
                return std::nullopt;
            }
            annots.prefix = *prefix;
        }
        pageFiles_.push_back(std::move(annots));
    }
    fileOfPage_[pageIndex] = index;
    return index;
}

bool Stamper::writeResources()
{
    if (!res_) {
        files_.put(resPath_, newFile("Res", " BaseLoc=\"Res\"", element(kNewPrefix, "MultiMedias", media_)));
        return true;
    }
    XmlEdit edit(res_->bytes);
    bool fits = false;
    if (const XmlElement* multiMedias = res_->root.child(u"MultiMedias")) {
        fits = edit.insertLast(*multiMedias, media_);
    } else {
        const QByteArray wrapped = element(mediaPrefix_, "MultiMedias", media_);
        const XmlElement* later = res_->root.child(u"CompositeGraphicUnits");
        fits = later != nullptr ? edit.insertBefore(res_->root, *later, wrapped) : edit.insertLast(res_->root, wrapped);
    }
    const auto bytes = edit.result();
    if (!fits || !bytes)
        return cannotEdit(resPath_);
    files_.put(resPath_, *bytes);
    return true;
}

bool Stamper::writeAnnotations()
{
    if (!annotations_) {
        files_.put(annotationsPath_, newFile("Annotations", {}, pageEntries_));
    } else if (!pageEntries_.isEmpty()) {
        XmlEdit edit(annotations_->bytes);
        const bool fits = edit.insertLast(annotations_->root, pageEntries_);
        const auto bytes = edit.result();
        if (!fits || !bytes)
            return cannotEdit(annotationsPath_);
        files_.put(annotationsPath_, *bytes);
    }
    for (const PageAnnots& annots : pageFiles_) {
        if (!annots.part) {
            files_.put(annots.path, newFile("PageAnnot", {}, annots.annots));
            continue;
        }
        XmlEdit edit(annots.part->bytes);
        const bool fits = edit.insertLast(annots.part->root, annots.annots);
        const auto bytes = edit.result();
        if (!fits || !bytes)
            return cannotEdit(annots.path);
        files_.put(annots.path, *bytes);
    }
    return true;
}

bool Stamper::writeDocumentXml()
{
    const QString& name = document_.documentPath;
    const XmlElement& root = documentXml_->root;
    const XmlElement& commonData = *root.child(u"CommonData");
    XmlEdit edit(documentXml_->bytes);
    const auto commonPrefix = edit.prefixOf(commonData);
    const auto rootPrefix = edit.prefixOf(root);
    if (!commonPrefix || !rootPrefix)
        return cannotEdit(name);
    bool fits = true;
    const QByteArray maxUnitId = number(lastId_);
    if (const XmlElement* written = commonData.child(u"MaxUnitID"))
        fits = edit.setText(*written, maxUnitId);
    else
        fits = edit.insertFirst(commonData, element(*commonPrefix, "MaxUnitID", maxUnitId));
    const QString folder = folderOf(name);
    if (!document_.documentResPath) {
        const QByteArray added = element(*commonPrefix, "DocumentRes", escaped(reference(folder, resPath_)));
        const XmlElement* later = firstOf(commonData, { u"TemplatePage", u"DefaultCS" });
        fits = fits
            && (later != nullptr ? edit.insertBefore(commonData, *later, added) : edit.insertLast(commonData, added));
    }
    if (!document_.annotationsPath) {
        const QByteArray added = element(*rootPrefix, "Annotations", escaped(reference(folder, annotationsPath_)));
        const XmlElement* later = firstOf(root, { u"Attachments", u"CustomTags", u"Extensions" });
        fits = fits && (later != nullptr ? edit.insertBefore(root, *later, added) : edit.insertLast(root, added));
    }
    const auto bytes = edit.result();
    if (!fits || !bytes)
        return cannotEdit(name);
    files_.put(name, *bytes);
    return true;
}

} // namespace

QString addStampAnnotations(
    Package& package, OfdDocument& document, const std::vector<PagePicture>& pictures, const QString& shownName)
{
    return Stamper(package, document, shownName).run(pictures);
}

} // namespace chopmark::ofd
