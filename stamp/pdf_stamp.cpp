#include "pdf_stamp.h"

#include "incremental_update.h"
#include "page_frame.h"
#include "pdf_open.h"
#include "signature_fields.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace chopmark::stamp {
namespace {

// A refusal on its way out of the qpdf calls.
struct Refusal {
    QString message;
};

// One page's share of the work: where the seal goes and, for a cross-page
// seal, which slice of the form (points, form space) it shows.
struct Placement {
    int pageNumber = 1;
    QPDFPageObjectHelper page;
    pdf::Affine matrix;
    std::optional<QRectF> clip;
    // A cross-page seal that is turned: the slices cut across the turned
    // seal, so the matrix and the clip are for the form turned by this,
    // which every slice of the group shares (group).
    pdf::Affine turn;
    int group = -1;
};

// How much one placement is turned and moved (Variation).
struct Jitter {
    double degrees = 0;
    QPointF moveMm; // as shown, y down
};

StampResult refusedWith(const QString& message)
{
    StampResult result;
    result.error = message;
    return result;
}

QString mm(double value)
{
    return QString::number(value, 'f', 1);
}

QRectF rectangle(QPDFObjectHandle box)
{
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury)).normalized();
}

PageFrame frameOf(QPDFPageObjectHelper page)
{
    PageFrame frame;
    const QRectF media = rectangle(page.getMediaBox());
    // Viewers show the crop box as far as it lies on the media box.
    const QRectF crop = rectangle(page.getCropBox()).intersected(media);
    frame.cropBox = crop.isEmpty() ? media : crop;
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    frame.rotate = rotate.isInteger() ? normalisedRotation(rotate.getIntValue()) : 0;
    QPDFObjectHandle unit = page.getObjectHandle().getKey("/UserUnit");
    if (unit.isNumber() && unit.getNumericValue() > 0)
        frame.userUnit = unit.getNumericValue();
    if (frame.cropBox.isEmpty())
        throw Refusal { QStringLiteral("PDF 文件已损坏，无法修复：有一页没有大小") };
    return frame;
}

std::shared_ptr<QPDF> openDocument(const StampRequest& request)
{
    pdf::OpenedPdf opened = pdf::openPdf(request.document, request.password.toUtf8());
    if (!opened.pdf)
        throw Refusal { opened.error };
    std::shared_ptr<QPDF> pdf = std::move(opened.pdf);
    if (pdf->isEncrypted() && !pdf->ownerPasswordMatched() && !pdf->allowModifyOther())
        throw Refusal { QStringLiteral("文档的权限不允许修改，请给出它的所有者密码") };
    return pdf;
}

QString noSuchPage(int page, int pageCount)
{
    return QStringLiteral("第 %1 页不存在：文档只有 %2 页").arg(page).arg(pageCount);
}

std::vector<int> chosenPages(const StampRequest& request, int pageCount)
{
    PageList list = request.pages;
    if (list.isEmpty()) {
        if (request.mode == StampMode::Whole)
            throw Refusal { QStringLiteral("没有指定要盖章的页") };
        list = PageList::all();
    }
    PageNumbers numbers = resolvePageList(list, pageCount);
    if (!numbers.error.isEmpty())
        throw Refusal { numbers.error };
    if (request.mode == StampMode::Straddle && numbers.pages.size() < 2)
        throw Refusal { QStringLiteral("骑缝章至少要盖在两页上") };
    return numbers.pages;
}

// The seal's box in its form's space (points, y up).
QRectF sealBoxInForm(const QRectF& formBox, const QRectF& boxMm)
{
    if (boxMm.isEmpty())
        return formBox;
    return QRectF(
        QPointF(formBox.left() + boxMm.left() * kPointsPerMm, formBox.bottom() - boxMm.bottom() * kPointsPerMm),
        QSizeF(boxMm.width() * kPointsPerMm, boxMm.height() * kPointsPerMm));
}

// splitmix64: small, fast and the same everywhere, so a seed gives the
// same file on every machine.
quint64 mixed(quint64 z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double nextSymmetric(quint64& state, double range)
{
    state += 0x9e3779b97f4a7c15ULL;
    const double unit = static_cast<double>(mixed(state) >> 11) * 0x1.0p-53; // [0, 1)
    return (2 * unit - 1) * range;
}

// The same seal, page and placement on it always draw the same numbers
// from one seed, and any of them changed draws others.
Jitter jitterFor(const Variation& vary, int sealIndex, int page, int nth)
{
    if (!vary.active())
        return {};
    quint64 state = mixed(vary.seed + 0x9e3779b97f4a7c15ULL);
    for (const quint64 part :
        { static_cast<quint64>(sealIndex), static_cast<quint64>(page), static_cast<quint64>(nth) })
        state = mixed(state ^ (part + 0x632be59bd9b4e019ULL));
    Jitter jitter;
    jitter.degrees = nextSymmetric(state, std::max(0.0, vary.degrees));
    const double dx = nextSymmetric(state, std::max(0.0, vary.mm));
    const double dy = nextSymmetric(state, std::max(0.0, vary.mm));
    jitter.moveMm = QPointF(dx, dy);
    return jitter;
}

// Turns the form's space about the seal's centre.
pdf::Affine turnAbout(const QPointF& centre, double degrees)
{
    if (degrees == 0)
        return {};
    return pdf::Affine::translation(-centre.x(), -centre.y()) * pdf::Affine::rotation(degrees)
        * pdf::Affine::translation(centre.x(), centre.y());
}

QPDFPageObjectHelper pageAt(const std::vector<QPDFPageObjectHelper>& allPages, int number)
{
    if (number < 1 || static_cast<std::size_t>(number) > allPages.size())
        throw Refusal { noSuchPage(number, static_cast<int>(allPages.size())) };
    return allPages[static_cast<std::size_t>(number - 1)];
}

std::vector<Placement> wholePlacements(const std::vector<QPDFPageObjectHelper>& allPages, const StampRequest& request,
    const QRectF& sealBox, int sealIndex)
{
    std::vector<PagePlace> places = request.places;
    if (places.empty())
        for (const int number : chosenPages(request, static_cast<int>(allPages.size())))
            places.push_back({ number, request.centreMm });

    std::vector<Placement> result;
    std::map<int, int> onPage; // placements so far on each page
    for (const PagePlace& place : places) {
        QPDFPageObjectHelper page = pageAt(allPages, place.page);
        const PageFrame frame = frameOf(page);
        const QSizeF size = frame.shownSizeMm();
        if (!frame.containsShown(place.centreMm))
            throw Refusal { QStringLiteral("位置 %1,%2 毫米不在第 %3 页上：这一页宽 %4 毫米，高 %5 毫米")
                                .arg(mm(place.centreMm.x()), mm(place.centreMm.y()))
                                .arg(place.page)
                                .arg(mm(size.width()), mm(size.height())) };
        const Jitter jitter = jitterFor(request.vary, sealIndex, place.page, onPage[place.page]++);
        const pdf::Affine matrix = turnAbout(sealBox.center(), jitter.degrees)
            * sealPlacement(frame, sealBox.center(), place.centreMm + jitter.moveMm);
        result.push_back({ place.page, page, matrix, std::nullopt, {}, -1 });
    }
    return result;
}

std::vector<Placement> straddlePlacements(const std::vector<QPDFPageObjectHelper>& allPages,
    const StampRequest& request, const QRectF& sealBox, int sealIndex, bool signatureSlice)
{
    const std::vector<int> chosen = chosenPages(request, static_cast<int>(allPages.size()));
    const double sealWidthMm = sealBox.width() / kPointsPerMm;
    const int maxPages = request.straddleMaxPages > 0
        ? request.straddleMaxPages
        : std::max(2, static_cast<int>(std::floor(sealWidthMm / kNarrowestSliceMm + 1e-9)));
    const std::vector<int> groups = straddleGroups(static_cast<int>(chosen.size()), maxPages);

    std::vector<Placement> result;
    std::size_t next = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto count = static_cast<std::size_t>(groups[g]);
        const bool lastGroup = g + 1 == groups.size();
        Jitter jitter = jitterFor(request.vary, sealIndex, chosen[next], 0);
        // A move across the edge would push part of the seal off the paper
        // or leave a slice blank; along the edge the slices still join up.
        jitter.moveMm.setX(0);
        // The signature's widget shows its slice as an upright part of the
        // seal, so the group it belongs to is moved but not turned.
        if (signatureSlice && lastGroup)
            jitter.degrees = 0;
        const pdf::Affine turn = turnAbout(sealBox.center(), jitter.degrees);
        // The first page lies on top when the pages are fanned out: beyond
        // its slice's outer side nothing covers it, so a turned seal's
        // corners show there in full, as they would on paper.
        const QRectF reach = turn.mapRect(sealBox).united(sealBox);
        const double sliceWidth = sealBox.width() / static_cast<double>(count);
        const double sliceMm = sealWidthMm / static_cast<double>(count);
        for (std::size_t i = 0; i < count; ++i, ++next) {
            const int number = chosen[next];
            QPDFPageObjectHelper page = pageAt(allPages, number);
            const PageFrame frame = frameOf(page);
            const QSizeF size = frame.shownSizeMm();
            const double y = request.straddleYMm.value_or(size.height() / 2);
            if (!std::isfinite(y) || y < 0 || y > size.height())
                throw Refusal { QStringLiteral("高度 %1 毫米不在第 %2 页上：这一页高 %3 毫米")
                                    .arg(mm(y))
                                    .arg(number)
                                    .arg(mm(size.height())) };
            const double step = static_cast<double>(i);
            double left = 0;
            double right = 0;
            double centreX = 0;
            if (request.straddleEdge == StraddleEdge::Right) {
                // Slice i ends at this page's right edge, so the seal's left
                // edge lies (i + 1) slices to the left of it.
                left = sealBox.left() + step * sliceWidth;
                right = left + sliceWidth;
                centreX = size.width() - (step + 1) * sliceMm + sealWidthMm / 2;
                if (i == 0)
                    left = std::min(left, reach.left());
                if (i + 1 == count)
                    right = std::max(right, reach.right());
            } else {
                // The mirror: fanned out to the left with the first page on
                // top, slice i counted from the seal's right begins at this
                // page's left edge.
                right = sealBox.right() - step * sliceWidth;
                left = right - sliceWidth;
                centreX = (step + 1) * sliceMm - sealWidthMm / 2;
                if (i == 0)
                    right = std::max(right, reach.right());
                if (i + 1 == count)
                    left = std::min(left, reach.left());
            }
            const QRectF clip(QPointF(left, reach.top()), QPointF(right, reach.bottom()));
            const QPointF centre(centreX, y + jitter.moveMm.y());
            result.push_back(
                { number, page, sealPlacement(frame, sealBox.center(), centre), clip, turn, static_cast<int>(g) });
        }
    }
    return result;
}

// The page's own resource dictionary and subdictionary key, made so that a
// change reaches this page and nothing else needs to be copied.
QPDFObjectHandle ownSubdictionary(QPDFObjectHandle resources, const std::string& key)
{
    QPDFObjectHandle dictionary = resources.getKey(key);
    if (!dictionary.isDictionary()) {
        dictionary = QPDFObjectHandle::newDictionary();
        resources.replaceKey(key, dictionary);
    } else if (dictionary.isIndirect()) {
        dictionary = dictionary.shallowCopy();
        resources.replaceKey(key, dictionary);
    }
    return dictionary;
}

std::string addResource(
    QPDFObjectHandle resources, const std::string& key, const std::string& prefix, QPDFObjectHandle object)
{
    QPDFObjectHandle dictionary = ownSubdictionary(resources, key);
    int suffix = 1;
    const std::string name = resources.getUniqueResourceName(prefix, suffix);
    dictionary.replaceKey(name, object);
    return name;
}

void placeOn(QPDF& pdf, const Placement& placement, QPDFObjectHandle form, QPDFObjectHandle inkState)
{
    QPDFPageObjectHelper page = placement.page;
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
    }
    const std::string formName = addResource(resources, "/XObject", "/ChopSeal", form);

    const pdf::Affine& m = placement.matrix;
    std::string content = "Q\nq\n";
    if (inkState.isInitialized())
        content += addResource(resources, "/ExtGState", "/ChopInk", inkState) + " gs\n";
    content += pdf::pdfNumber(m.a) + ' ' + pdf::pdfNumber(m.b) + ' ' + pdf::pdfNumber(m.c) + ' '
        + pdf::pdfNumber(m.d) + ' ' + pdf::pdfNumber(m.e) + ' ' + pdf::pdfNumber(m.f) + " cm\n";
    if (placement.clip) {
        const QRectF& clip = *placement.clip;
        content += pdf::pdfNumber(clip.left()) + ' ' + pdf::pdfNumber(clip.top()) + ' ' + pdf::pdfNumber(clip.width())
            + ' ' + pdf::pdfNumber(clip.height()) + " re W n\n";
    }
    content += formName + " Do\nQ\n";

    // The old content runs inside q/Q, so whatever state it leaves behind
    // does not move or tint the seal.
    page.addPageContents(pdf.newStream("q\n"), true);
    page.addPageContents(pdf.newStream(content), false);
}

QByteArray written(QPDF& pdf)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // The same document and seals give the same bytes: the file's ID comes
    // from its content, not the clock. An encrypted document keeps its own
    // ID, which its keys are made from.
    if (!pdf.isEncrypted())
        writer.setDeterministicID(true);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// A seal read from its own PDF, and where it goes on the document.
struct SealWork {
    std::shared_ptr<QPDF> pdf; // kept open until the document is written: qpdf copies from it then
    QPDFObjectHandle form; // the seal's page as a form of its own PDF
    QRectF box; // points, form space
    std::vector<Placement> work;
    bool inkBlend = false;
};

SealWork readSeal(const QByteArray& sealPdf, const StampRequest& request)
{
    SealWork seal;
    seal.pdf = pdf::quietPdf();
    try {
        seal.pdf->processMemoryFile("seal", sealPdf.constData(), static_cast<size_t>(sealPdf.size()));
    } catch (const std::exception&) {
        throw Refusal { QStringLiteral("图章的 PDF 无法读取") };
    }
    std::vector<QPDFPageObjectHelper> sealPages = QPDFPageDocumentHelper(*seal.pdf).getAllPages();
    if (sealPages.empty())
        throw Refusal { QStringLiteral("图章的 PDF 没有页面") };
    // Only the page's drawing comes across, never the seal file's /Info
    // (its creation time) or catalog, so the stamped file depends on what
    // the seal looks like and not on when it was drawn.
    seal.form = sealPages.front().getFormXObjectForPage();
    seal.box = sealBoxInForm(rectangle(seal.form.getDict().getKey("/BBox")), request.sealBoxMm);
    if (seal.box.isEmpty())
        throw Refusal { QStringLiteral("图章的大小为零") };
    seal.inkBlend = request.inkBlend;
    return seal;
}

// The seal drawn turned, as a form of its own that the slices of one
// cross-page seal share.
QPDFObjectHandle turnedForm(QPDF& document, QPDFObjectHandle form, const pdf::Affine& turn)
{
    const pdf::Affine& t = turn;
    const std::string content = "q\n" + pdf::pdfNumber(t.a) + ' ' + pdf::pdfNumber(t.b) + ' '
        + pdf::pdfNumber(t.c) + ' ' + pdf::pdfNumber(t.d) + ' ' + pdf::pdfNumber(t.e) + ' '
        + pdf::pdfNumber(t.f) + " cm\n/Seal Do\nQ\n";
    const QRectF box = turn.mapRect(pdf::formBox(form));
    QPDFObjectHandle turned = QPDFObjectHandle::newStream(&document, content);
    QPDFObjectHandle dictionary = turned.getDict();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dictionary.replaceKey("/BBox",
        QPDFObjectHandle::newFromRectangle(
            QPDFObjectHandle::Rectangle(box.left(), box.top(), box.right(), box.bottom())));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Seal", form);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    dictionary.replaceKey("/Resources", resources);
    return turned;
}

// The form each placement draws: the seal itself, or its turned copy.
std::vector<QPDFObjectHandle> formsFor(QPDF& document, QPDFObjectHandle form, const std::vector<Placement>& work)
{
    std::vector<QPDFObjectHandle> forms;
    std::map<int, QPDFObjectHandle> turned;
    for (const Placement& placement : work) {
        if (placement.turn == pdf::Affine {}) {
            forms.push_back(form);
            continue;
        }
        auto [at, made] = turned.try_emplace(placement.group);
        if (made)
            at->second = turnedForm(document, form, placement.turn);
        forms.push_back(at->second);
    }
    return forms;
}

// The stamps of a signed document: stamp annotations in a new revision,
// every byte before it kept.
void annotate(QPDF& document, pdf::IncrementalUpdate& update, const std::vector<Placement>& work,
    const std::vector<QPDFObjectHandle>& forms, bool inkBlend)
{
    for (std::size_t i = 0; i < work.size(); ++i) {
        const Placement& placement = work[i];
        const pdf::FormPlacement where { placement.matrix, placement.clip };
        QPDFObjectHandle appearance = pdf::appearanceForm(document, forms[i], where, inkBlend);
        QPDFObjectHandle page = placement.page.getObjectHandle();
        QPDFObjectHandle annotation
            = pdf::sealStampAnnotation(document, page, appearance, pdf::appearanceRect(forms[i], where));
        pdf::addToAnnots(page, annotation, &update);
    }
}

// Runs what one seal of several does, naming the seal in a refusal.
template<typename Step> auto forSeal(std::size_t index, std::size_t sealCount, Step step)
{
    try {
        return step();
    } catch (const Refusal& refusal) {
        if (sealCount < 2)
            throw;
        throw Refusal { QStringLiteral("第 %1 个印章：%2").arg(index + 1).arg(refusal.message) };
    }
}

StampResult stampAll(const std::vector<SealOnDocument>& seals)
{
    if (seals.empty())
        throw Refusal { QStringLiteral("没有要盖的印章") };
    const StampRequest& first = seals.front().request;
    std::vector<SealWork> works;
    for (std::size_t i = 0; i < seals.size(); ++i)
        works.push_back(forSeal(i, seals.size(), [&] { return readSeal(seals[i].sealPdf, seals[i].request); }));

    std::shared_ptr<QPDF> document = openDocument(first);
    // A signed document is read as it is: a repair, or pushing inherited
    // attributes down to the pages, would change what its signatures cover.
    const bool isSigned = pdf::carriesSignatures(*document);
    if (isSigned && pdf::neededRepair(*document))
        throw Refusal { QStringLiteral("已签名的文档有损坏：修复它会使其中的签名失效，因此不能盖章") };
    // The DocMDP permission; 0 when the document is not certified.
    const int certification = isSigned ? pdf::certificationPermission(*document).value_or(0) : 0;
    if (certification == 1)
        throw Refusal { QStringLiteral("文档经过认证，不允许任何改动，因此不能再盖章或签名") };
    // The stamps go in a revision appended to the document, every byte of
    // it kept: a signed document's signatures still hold, and a long
    // document is not written out again for a seal on a few pages. Only a
    // document that opened with repairs is written anew, repaired.
    std::optional<pdf::IncrementalUpdate> update;
    const bool repaired = !isSigned && pdf::neededRepair(*document);
    if (!repaired)
        update.emplace(*document, first.document);

    QPDFPageDocumentHelper pages(*document);
    if (repaired) {
        // Attributes inherited from the page tree become each page's own, so
        // a change to one page's resources never reaches its siblings.
        pages.pushInheritedAttributesToPage();
    }
    const std::vector<QPDFPageObjectHelper> allPages = pages.getAllPages();
    if (allPages.empty())
        return refusedWith(QStringLiteral("PDF 文件已损坏，无法修复：找不到任何一页"));

    StampResult result;
    for (std::size_t i = 0; i < works.size(); ++i) {
        const StampRequest& request = seals[i].request;
        const bool forSignature = i == 0 && first.sealForSignature;
        const auto sealIndex = static_cast<int>(i);
        works[i].work = forSeal(i, seals.size(), [&] {
            return request.mode == StampMode::Straddle
                ? straddlePlacements(allPages, request, works[i].box, sealIndex, forSignature)
                : wholePlacements(allPages, request, works[i].box, sealIndex);
        });
        if (forSignature) {
            // The signature's seal: on the first place of a whole seal, the
            // last slice of a cross-page one.
            std::vector<Placement>& work = works[i].work;
            const std::size_t index = request.mode == StampMode::Straddle ? work.size() - 1 : 0;
            result.signatureSeal = SignatureSeal { work[index].pageNumber, { work[index].matrix, work[index].clip } };
            work.erase(work.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
    const bool nothingElse = std::all_of(works.begin(), works.end(), [](const SealWork& w) { return w.work.empty(); });
    if (nothingElse) {
        // The one seal is the signature's: the document stays as it is,
        // unless it needs the repair that writing it gives.
        result.pdf = !isSigned && pdf::neededRepair(*document) ? written(*document) : first.document;
        return result;
    }
    if (certification == 2)
        throw Refusal { QStringLiteral(
            "文档经过认证，只允许填表和签名：不能另加不签名的印章（一次签名只带一个印章，骑缝章不行）") };

    QPDFObjectHandle inkState;
    for (SealWork& seal : works) {
        if (seal.work.empty())
            continue;
        // One copy of each seal in the document, drawn by every page that shows it.
        QPDFObjectHandle form = document->copyForeignObject(seal.form);
        const std::vector<QPDFObjectHandle> forms = formsFor(*document, form, seal.work);
        if (isSigned) {
            annotate(*document, *update, seal.work, forms, seal.inkBlend);
            continue;
        }
        QPDFObjectHandle ink;
        if (seal.inkBlend) {
            if (!inkState.isInitialized())
                inkState
                    = document->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /ExtGState /BM /Multiply >>"));
            ink = inkState;
        }
        for (std::size_t k = 0; k < seal.work.size(); ++k) {
            placeOn(*document, seal.work[k], forms[k], ink);
            // placeOn changes the page's own dictionary and nothing else
            // of the document: new resource dictionaries and content
            // arrays are its own, the content streams new objects.
            if (update)
                update->changed(seal.work[k].page.getObjectHandle());
        }
    }
    // Damage found only while the pages were read counts as at opening.
    if (update && pdf::neededRepair(*document)) {
        if (isSigned)
            throw Refusal { QStringLiteral("已签名的文档有损坏：修复它会使其中的签名失效，因此不能盖章") };
        update.reset();
    }
    if (update) {
        pdf::IncrementalUpdate::Result appended = update->write();
        if (appended.bytes.isEmpty())
            throw Refusal { appended.error };
        result.pdf = appended.bytes;
        result.incremental = isSigned;
        return result;
    }
    result.pdf = written(*document);
    return result;
}

} // namespace

std::vector<int> straddleGroups(int pageCount, int maxPages)
{
    if (pageCount <= 0)
        return {};
    if (maxPages <= 0 || maxPages > pageCount)
        maxPages = pageCount;
    int groups = (pageCount + maxPages - 1) / maxPages;
    // A group of one page is no cross-page seal: rather a page more in
    // some groups than a lone page.
    if (pageCount >= 2 && pageCount / groups < 2)
        groups = pageCount / 2;
    std::vector<int> sizes;
    for (int g = 0; g < groups; ++g)
        sizes.push_back(pageCount / groups + (g < pageCount % groups ? 1 : 0));
    return sizes;
}

std::vector<QSizeF> pageSizesMm(const QByteArray& pdf, const QByteArray& password)
{
    std::vector<QSizeF> sizes;
    pdf::OpenedPdf opened = pdf::openPdf(pdf, password);
    if (!opened.pdf)
        return sizes;
    try {
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*opened.pdf).getAllPages())
            sizes.push_back(frameOf(page).shownSizeMm());
    } catch (const std::exception&) {
        sizes.clear();
    } catch (const Refusal&) {
        sizes.clear();
    }
    return sizes;
}

StampResult stampPdfAll(const std::vector<SealOnDocument>& seals)
{
    try {
        return stampAll(seals);
    } catch (const Refusal& refusal) {
        return refusedWith(refusal.message);
    } catch (const std::exception&) {
        return refusedWith(QStringLiteral("PDF 文件已损坏，无法修复"));
    }
}

StampResult stampPdf(const QByteArray& sealPdf, const StampRequest& request)
{
    return stampPdfAll({ SealOnDocument { sealPdf, request } });
}

} // namespace chopmark::stamp
