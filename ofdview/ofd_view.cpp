/*
 * Opens a document, gathers what its pages share, and answers for page count, size and drawing.
 * The private open fills a ViewResources with the package and document, then readShared adds
 * fonts, templates, resources, annotation files and seals. Only a document that cannot be opened
 * is an error; a later failure, such as an unreadable resource file, becomes a note in
 * unsupported_ and the view is still returned. A seal whose picture is itself a document leads
 * back into open with nested set, and goes no further than that one level.
 */
#include "ofd_view.h"

#include "page_painter.h"
#include "view_resources.h"

#include "ofd_signature_files.h"
#include "seal_picture_search.h"
#include "ses_signature.h"

#include <QPainter>

#include <functional>

namespace chopmark::ofdview {

// Defined here, where ViewResources is a complete type, as the unique_ptr holding it needs in
// order to delete it.
OfdView::OfdView() = default;
OfdView::~OfdView() = default;

OfdView::Opened OfdView::open(const QByteArray& bytes, const QString& shownName)
{
    return open(bytes, shownName, false);
}

OfdView::Opened OfdView::open(const QByteArray& bytes, const QString& shownName, bool nested)
{
    Opened opened;
    ofd::OpenedDocument document = ofd::openDocument(bytes, shownName);
    if (!document.package) {
        opened.error = document.error;
        return opened;
    }
    std::unique_ptr<OfdView> view(new OfdView());
    view->resources_ = std::make_unique<ViewResources>();
    view->resources_->shownName = shownName;
    view->resources_->package = std::move(document.package);
    view->resources_->document = std::move(document.document);
    // Must come before readShared, which looks at it to decide whether seal pictures may be opened
    // as documents.
    view->nested_ = nested;
    view->readShared();
    opened.view = std::move(view);
    return opened;
}

namespace {

// Annotations.xml: which annotation files belong to which page.
std::map<QString, std::vector<QString>> annotationFilesOf(
    const ofd::Package& package, const QString& path, const QString& shownName, std::set<QString>& unsupported)
{
    std::map<QString, std::vector<QString>> files;
    const ofd::EntryXml index = ofd::readEntryXml(package, path, shownName);
    if (!index.root) {
        unsupported.insert(QStringLiteral("注释（%1）：%2").arg(path, index.error));
        return files;
    }
    // One page may have several entries and files; they are added under its trimmed ID, in the
    // order of the index. Locations are resolved from the folder of the index, and those not in
    // the package are passed over.
    for (const ofd::XmlElement* page : index.root->childrenNamed(u"Page")) {
        const QString pageId = page->attribute(u"PageID").value_or(QString()).trimmed();
        for (const ofd::XmlElement* location : page->childrenNamed(u"FileLoc")) {
            const QString entry = ofd::resolvePath(ofd::folderOf(path), location->text);
            if (!entry.isEmpty() && package.contains(entry))
                files[pageId].push_back(entry);
        }
    }
    return files;
}

// The seal a signature shows, from the electronic seal inside its signed
// value; a picture that is an OFD document is drawn from its first page.
void addStampsOf(const ofd::SignatureFiles& signature, std::map<QString, std::vector<SignatureStamp>>& stamps,
    std::set<QString>& unsupported, const std::function<std::shared_ptr<const OfdView>(const QByteArray&)>& openPicture)
{
    if (signature.stamps.empty())
        return;
    // A signature that does not hold still shows its seal, as the document
    // does; whether it holds is for verifying to say.
    const ses::SignatureRead read = ses::readSesSignature(signature.signedValue);
    // When the signed value does not parse as a signature, its bytes are searched for a picture
    // instead, so the seal can still be shown.
    const std::optional<ses::SealPicture> found
        = read.signature ? std::optional(read.signature->seal.picture) : ses::searchSealPicture(signature.signedValue);
    if (!found) {
        unsupported.insert(QStringLiteral("签章 %1 的印章图像").arg(signature.id));
        return;
    }
    const ses::SealPicture& picture = *found;
    SignatureStamp drawn;
    if (picture.type.compare(QLatin1String("ofd"), Qt::CaseInsensitive) == 0) {
        if (openPicture)
            drawn.pictureDocument = openPicture(picture.data);
    } else {
        drawn.picture = QImage::fromData(picture.data);
    }
    // Also reached for an OFD picture inside a nested view, where openPicture is empty; the note
    // then goes to the nested view's own set.
    if (drawn.picture.isNull() && !drawn.pictureDocument) {
        unsupported.insert(QStringLiteral("签章 %1 的印章图像（%2）").arg(signature.id, picture.type));
        return;
    }
    // The picture is decoded once and copied for each place, the copies sharing the one opened
    // document. A signature stamped on three pages gives three entries, differing in boundary,
    // clip and page.
    for (const ofd::SignatureFiles::Stamp& stamp : signature.stamps) {
        SignatureStamp placed = drawn;
        placed.boundaryMm = stamp.boundaryMm;
        placed.clipMm = stamp.clipMm;
        stamps[stamp.pageRef.trimmed()].push_back(std::move(placed));
    }
}

} // namespace

void OfdView::readShared()
{
    ViewResources& shared = *resources_;
    const ofd::Package& package = *shared.package;
    const ofd::OfdDocument& document = shared.document;
    shared.fonts = std::make_unique<FontSet>(package, unsupported_);
    const ofd::EntryXml root = ofd::readEntryXml(package, document.documentPath, shared.shownName);
    if (root.root)
        shared.templates = ofd::templatePagesOf(package, *root.root, document.documentPath, shared.shownName);
    if (!shared.templates.error.isEmpty())
        unsupported_.insert(shared.templates.error);
    for (const auto& path : { document.publicResPath, document.documentResPath }) {
        if (!path)
            continue;
        if (!ofd::addResources(package, *path, shared.resources, shared.shownName).isEmpty())
            unsupported_.insert(QStringLiteral("无法读取的资源文件（%1）").arg(*path));
    }
    if (document.annotationsPath)
        shared.annotationFiles = annotationFilesOf(package, *document.annotationsPath, shared.shownName, unsupported_);
    // A seal's picture that is an OFD document is drawn without seals of
    // its own, so that pictures cannot nest.
    std::function<std::shared_ptr<const OfdView>(const QByteArray&)> openPicture;
    if (!nested_) {
        openPicture = [](const QByteArray& bytes) -> std::shared_ptr<const OfdView> {
            // Passing true leaves the inner view without an openPicture, which ends the recursion
            // after one level.
            Opened nested = open(bytes, QStringLiteral("印章图像"), true);
            if (!nested.view || nested.view->pageCount() == 0)
                return {};
            return std::shared_ptr<const OfdView>(std::move(nested.view));
        };
    }
    for (const ofd::SignatureFiles& signature : ofd::readSignatures(package, document, shared.shownName))
        addStampsOf(signature, shared.stamps, unsupported_, openPicture);
}

int OfdView::pageCount() const
{
    return int(resources_->document.pages.size());
}

QSizeF OfdView::pageSizeMm(int index) const
{
    // An index outside the document gives an invalid size, not an error.
    if (index < 0 || index >= pageCount())
        return {};
    return resources_->document.pages[std::size_t(index)].physicalBoxMm.size();
}

void OfdView::paintPage(QPainter& painter, int index) const
{
    if (index < 0 || index >= pageCount())
        return;
    // Whatever the page painter does to transform, clip or pen is undone, so the caller's settings
    // last for its next page.
    painter.save();
    PagePainter(*this, painter).page(index);
    painter.restore();
}

QStringList OfdView::unsupported() const
{
    // Sorted and free of repeats, as the set keeps them. Painting a page can add to it, so a list
    // taken before drawing covers only what opening found.
    QStringList list;
    for (const QString& part : unsupported_)
        list.append(part);
    return list;
}

const ofd::Package& OfdView::package() const
{
    return *resources_->package;
}

const ofd::OfdDocument& OfdView::document() const
{
    return resources_->document;
}

const QString& OfdView::shownName() const
{
    return resources_->shownName;
}

} // namespace chopmark::ofdview
