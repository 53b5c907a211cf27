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

#include <cmath>
#include <cstdio>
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
    QPDFPageObjectHelper page;
    QTransform matrix;
    std::optional<QRectF> clip;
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

std::vector<Placement> placements(const std::vector<QPDFPageObjectHelper>& allPages, const std::vector<int>& chosen,
    const StampRequest& request, const QRectF& sealBox)
{
    std::vector<Placement> result;
    const double sealWidthMm = sealBox.width() / kPointsPerMm;
    const double sliceWidth = sealBox.width() / static_cast<double>(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const int number = chosen[i];
        QPDFPageObjectHelper page = allPages[static_cast<std::size_t>(number - 1)];
        const PageFrame frame = frameOf(page);
        const QSizeF size = frame.shownSizeMm();
        if (request.mode == StampMode::Whole) {
            if (!frame.containsShown(request.centreMm))
                throw Refusal { QStringLiteral("位置 %1,%2 毫米不在第 %3 页上：这一页宽 %4 毫米，高 %5 毫米")
                                    .arg(mm(request.centreMm.x()), mm(request.centreMm.y()))
                                    .arg(number)
                                    .arg(mm(size.width()), mm(size.height())) };
            result.push_back({ page, sealPlacement(frame, sealBox.center(), request.centreMm), std::nullopt });
            continue;
        }
        const double y = request.straddleYMm.value_or(size.height() / 2);
        if (!std::isfinite(y) || y < 0 || y > size.height())
            throw Refusal { QStringLiteral("高度 %1 毫米不在第 %2 页上：这一页高 %3 毫米")
                                .arg(mm(y))
                                .arg(number)
                                .arg(mm(size.height())) };
        // Slice i ends at this page's right edge, so the seal's left edge
        // lies (i + 1) slices to the left of it.
        const double sliceMm = sealWidthMm / static_cast<double>(chosen.size());
        const double centreX = size.width() - static_cast<double>(i + 1) * sliceMm + sealWidthMm / 2;
        const QRectF clip(QPointF(sealBox.left() + static_cast<double>(i) * sliceWidth, sealBox.top()),
            QSizeF(sliceWidth, sealBox.height()));
        result.push_back({ page, sealPlacement(frame, sealBox.center(), QPointF(centreX, y)), clip });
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

    const QTransform& m = placement.matrix;
    std::string content = "Q\nq\n";
    if (inkState.isInitialized())
        content += addResource(resources, "/ExtGState", "/ChopInk", inkState) + " gs\n";
    content += pdf::pdfNumber(m.m11()) + ' ' + pdf::pdfNumber(m.m12()) + ' ' + pdf::pdfNumber(m.m21()) + ' '
        + pdf::pdfNumber(m.m22()) + ' ' + pdf::pdfNumber(m.dx()) + ' ' + pdf::pdfNumber(m.dy()) + " cm\n";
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
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// The stamps of a signed document: stamp annotations in a new revision,
// every byte before it kept.
QByteArray stampedAsRevision(QPDF& document, pdf::IncrementalUpdate& update, const std::vector<Placement>& work,
    QPDFObjectHandle form, bool inkBlend)
{
    for (const Placement& placement : work) {
        const pdf::FormPlacement where { placement.matrix, placement.clip };
        QPDFObjectHandle appearance = pdf::appearanceForm(document, form, where, inkBlend);
        QPDFObjectHandle page = placement.page.getObjectHandle();
        QPDFObjectHandle annotation
            = pdf::sealStampAnnotation(document, page, appearance, pdf::appearanceRect(form, where));
        pdf::addToAnnots(page, annotation, &update);
    }
    if (pdf::neededRepair(document))
        throw Refusal { QStringLiteral("已签名的文档有损坏：修复它会使其中的签名失效，因此不能盖章") };
    pdf::IncrementalUpdate::Result written = update.write();
    if (written.bytes.isEmpty())
        throw Refusal { written.error };
    return written.bytes;
}

StampResult stamp(const QByteArray& sealPdf, const StampRequest& request)
{
    auto seal = pdf::quietPdf();
    try {
        seal->processMemoryFile("seal", sealPdf.constData(), static_cast<size_t>(sealPdf.size()));
    } catch (const std::exception&) {
        return refusedWith(QStringLiteral("图章的 PDF 无法读取"));
    }
    std::vector<QPDFPageObjectHelper> sealPages = QPDFPageDocumentHelper(*seal).getAllPages();
    if (sealPages.empty())
        return refusedWith(QStringLiteral("图章的 PDF 没有页面"));
    QPDFObjectHandle sealForm = sealPages.front().getFormXObjectForPage();
    const QRectF sealBox = sealBoxInForm(rectangle(sealForm.getDict().getKey("/BBox")), request.sealBoxMm);
    if (sealBox.isEmpty())
        return refusedWith(QStringLiteral("图章的大小为零"));

    std::shared_ptr<QPDF> document = openDocument(request);
    // A signed document is read as it is: a repair, or pushing inherited
    // attributes down to the pages, would change what its signatures cover.
    const bool isSigned = pdf::carriesSignatures(*document);
    if (isSigned && pdf::neededRepair(*document))
        throw Refusal { QStringLiteral("已签名的文档有损坏：修复它会使其中的签名失效，因此不能盖章") };
    const std::optional<int> certification = isSigned ? pdf::certificationPermission(*document) : std::nullopt;
    if (certification && *certification <= 1)
        throw Refusal { QStringLiteral("文档经过认证，不允许任何改动，因此不能再盖章或签名") };
    std::optional<pdf::IncrementalUpdate> update;
    if (isSigned)
        update.emplace(*document, request.document);

    QPDFPageDocumentHelper pages(*document);
    if (!isSigned) {
        // Attributes inherited from the page tree become each page's own, so
        // a change to one page's resources never reaches its siblings.
        pages.pushInheritedAttributesToPage();
    }
    const std::vector<QPDFPageObjectHelper> allPages = pages.getAllPages();
    if (allPages.empty())
        return refusedWith(QStringLiteral("PDF 文件已损坏，无法修复：找不到任何一页"));
    const std::vector<int> chosen = chosenPages(request, static_cast<int>(allPages.size()));
    std::vector<Placement> work = placements(allPages, chosen, request, sealBox);

    StampResult result;
    if (request.sealForSignature) {
        const bool last = request.mode == StampMode::Straddle;
        const std::size_t index = last ? work.size() - 1 : 0;
        const int page = last ? chosen.back() : chosen.front();
        result.signatureSeal = SignatureSeal { page, { work[index].matrix, work[index].clip } };
        work.erase(work.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (work.empty()) {
        // The one seal is the signature's: the document stays as it is,
        // unless it needs the repair that writing it gives.
        result.pdf = !isSigned && pdf::neededRepair(*document) ? written(*document) : request.document;
        return result;
    }
    if (certification && *certification == 2)
        throw Refusal { QStringLiteral(
            "文档经过认证，只允许填表和签名：不能另加不签名的印章（一次签名只带一个印章，骑缝章不行）") };

    // One copy of the seal in the document, drawn by every page that shows it.
    QPDFObjectHandle form = document->copyForeignObject(sealForm);
    if (isSigned) {
        result.pdf = stampedAsRevision(*document, *update, work, form, request.inkBlend);
        result.incremental = true;
        return result;
    }
    QPDFObjectHandle inkState;
    if (request.inkBlend)
        inkState = document->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /ExtGState /BM /Multiply >>"));
    for (const Placement& placement : work)
        placeOn(*document, placement, form, inkState);
    result.pdf = written(*document);
    return result;
}

} // namespace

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

StampResult stampPdf(const QByteArray& sealPdf, const StampRequest& request)
{
    try {
        return stamp(sealPdf, request);
    } catch (const Refusal& refusal) {
        return refusedWith(refusal.message);
    } catch (const std::exception&) {
        return refusedWith(QStringLiteral("PDF 文件已损坏，无法修复"));
    }
}

} // namespace chopmark::stamp
