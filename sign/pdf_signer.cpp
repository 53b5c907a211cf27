/*
 * Signs a PDF by appending a revision that holds the seal's widget and a signature dictionary
 * whose /Contents is a hole of zeros. prepare writes that revision and fills in /ByteRange; sign
 * then hashes everything around the hole and writes the CMS into it as hex. The order is fixed:
 * the hole's size is settled before writing, and /ByteRange before hashing, since it lies inside
 * the signed bytes. Long-term data goes into a further revision afterwards. Failures deep in the
 * work are thrown as Refusal and become a SignResult in signPdf.
 */
#include "pdf_signer.h"

#include "cms_check.h"
#include "cms_signature.h"
#include "incremental_update.h"
#include "pdf_open.h"
#include "revocation_fetch.h"
#include "security_store.h"
#include "signature_fields.h"
#include "timestamp_client.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QCryptographicHash>

#include <cstdio>
#include <string>

namespace chopmark::sign {
namespace {

// Print (4) and Locked (128): the seal prints, and a viewer's hand cannot
// move or delete it.
constexpr int kWidgetFlags = 4 | 128;
// Room for the CMS besides the certificates it carries: the signed
// attributes, the signature value of a 4096-bit key, and a margin.
constexpr qsizetype kSignatureRoom = 8192;
// A time-stamp token with its TSA's certificate and chain.
constexpr qsizetype kTimestampRoom = 16384;
// The width kept for each number of /ByteRange, filled in afterwards.
constexpr int kRangeDigits = 10;

// Thrown by prepare and withValidationData. It does not derive from std::exception, so signPdf
// needs a handler of its own for it, whose message reaches the user unchanged.
struct Refusal {
    QString message;
};

// A PDF text string in UTF-16BE, as readers of every language take it.
QByteArray textString(const QString& text)
{
    // The byte order mark FE FF tells readers the encoding: "A" becomes FE FF 00 41. A character
    // beyond 16 bits goes out as the two surrogates QString holds.
    QByteArray bytes("\xFE\xFF", 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() >> 8));
        bytes.append(static_cast<char>(c.unicode() & 0xff));
    }
    return bytes;
}

QByteArray pdfDate(const QDateTime& time)
{
    // Inside the quoted parts of the format a doubled quote stands for one apostrophe, so the
    // result looks like D:20250102030405+00'00'.
    return time.toUTC().toString(QStringLiteral("'D:'yyyyMMddHHmmss'+00''00'''")).toLatin1();
}

// Takes the lowest free number: with Signature1 and Signature3 in use it gives Signature2. The
// loop ends because the set of taken names is finite.
std::string freeFieldName(QPDF& pdf)
{
    const std::set<std::string> taken = pdf::fieldNames(pdf);
    for (int n = 1;; ++n) {
        std::string name = "Signature" + std::to_string(n);
        if (!taken.count(name))
            return name;
    }
}

// Counts bytes of DER, not hex digits. With certificates of 1500 and 1200 bytes and a time-stamp
// this is 8192 + 1500 + 1200 + 16384 = 27276 bytes, which take 54552 digits in the file. sign
// compares the finished CMS with the same figure.
qsizetype contentsRoom(SigningKey& key, bool timestamped)
{
    qsizetype room = kSignatureRoom + key.certificate().size();
    for (const QByteArray& certificate : key.chain())
        room += certificate.size();
    return timestamped ? room + kTimestampRoom : room;
}

// Its strings are stored as the signature object stores them (encrypted in
// an encrypted document); /Contents never is.
std::string signatureDictionary(
    const SignRequest& request, qsizetype room, const pdf::IncrementalUpdate& update, QPDFObjectHandle signature)
{
    const auto token = [&](const QByteArray& plain) { return update.stringToken(signature, plain); };
    // Each number gets ten blanks, so that prepare can overwrite them without moving any byte. The
    // first offset is fixed at 0 and needs no blank.
    const std::string blank(kRangeDigits, ' ');
    std::string text = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange [0 " + blank
        + ' ' + blank + ' ' + blank + "] /Contents <" + std::string(static_cast<std::size_t>(room) * 2, '0') + '>';
    text += " /M " + token(pdfDate(request.now));
    if (!request.reason.isEmpty())
        text += " /Reason " + token(textString(request.reason));
    if (!request.location.isEmpty())
        text += " /Location " + token(textString(request.location));
    // The /DocMDP transform makes this a certification signature; prepare also points the
    // catalog's /Perms at it.
    if (request.certify)
        text += " /Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams"
                " /P 2 /V /1.2 >> >>]";
    return text + " >>";
}

// Adds the field to the document's form, creating the form when there is
// none, and marks what changed.
void addField(QPDF& pdf, QPDFObjectHandle field, pdf::IncrementalUpdate& update)
{
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (!form.isDictionary()) {
        form = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        root.replaceKey("/AcroForm", form);
        update.changed(root);
    }
    // Signatures are appended: readers must not rewrite the file to save it.
    form.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(3));
    // A form stored directly in the catalog has no object of its own to rewrite, so the catalog is
    // marked in its place.
    update.changed(form.isIndirect() ? form : root);
    QPDFObjectHandle fields = form.getKey("/Fields");
    if (!fields.isArray()) {
        // The new array lives inside the form, which is marked already, so nothing more needs
        // marking.
        form.replaceKey("/Fields", QPDFObjectHandle::newArray({ field }));
        return;
    }
    fields.appendItem(field);
    // An array that is an object of its own is not rewritten along with the form and has to be
    // marked separately.
    if (fields.isIndirect())
        update.changed(fields);
}

// The document with its new revision, /ByteRange filled in and /Contents still zeros. The offsets
// count from the start of bytes: the signed parts are everything before contentsStart and
// everything from contentsEnd on.
struct Prepared {
    QByteArray bytes;
    qsizetype contentsStart = 0; // the '<' of /Contents
    qsizetype contentsEnd = 0; // just after its '>'
};

// Checks that the document may be signed, adds the seal, signature, widget and field, writes the
// revision and locates the hole in it. room is the size of /Contents in bytes. Whatever stands in
// the way is thrown as Refusal.
Prepared prepare(const QByteArray& original, const SignRequest& request, qsizetype room)
{
    pdf::OpenedPdf opened = pdf::openPdf(original, request.documentPassword);
    if (!opened.pdf)
        throw Refusal { opened.error };
    QPDF& document = *opened.pdf;
    // One of two rights is enough in an encrypted document: the owner password, or the permission
    // to change forms.
    if (document.isEncrypted() && !document.ownerPasswordMatched() && !document.allowModifyForm())
        throw Refusal { QStringLiteral("文档的权限不允许签名，请给出它的所有者密码") };
    const bool isSigned = pdf::carriesSignatures(document);
    if (pdf::neededRepair(document))
        throw Refusal { isSigned ? QStringLiteral("已签名的文档有损坏：修复它会使其中的签名失效，因此不能签名")
                                 : QStringLiteral("文档有损坏，需要先修复才能签名") };
    // Level 1 forbids every later change, a further signature included; levels 2 and 3 pass.
    if (const std::optional<int> p = pdf::certificationPermission(document); p && *p <= 1)
        throw Refusal { QStringLiteral("文档经过认证，不允许任何改动，因此不能再签名") };
    if (request.certify && isSigned)
        throw Refusal { QStringLiteral("文档已有签名：只有第一个签名才能认证文档，请去掉 --certify") };

    pdf::IncrementalUpdate update(document, original);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document).getAllPages();
    if (request.page < 1 || request.page > static_cast<int>(pages.size()))
        throw Refusal { QStringLiteral("第 %1 页不存在：文档只有 %2 页").arg(request.page).arg(pages.size()) };
    QPDFObjectHandle page = pages[static_cast<std::size_t>(request.page - 1)].getObjectHandle();

    std::shared_ptr<QPDF> seal = pdf::quietPdf();
    try {
        seal->processMemoryFile("seal", request.sealPdf.constData(), static_cast<size_t>(request.sealPdf.size()));
    } catch (const std::exception&) {
        throw Refusal { QStringLiteral("图章的 PDF 无法读取") };
    }
    QPDFObjectHandle form = pdf::importFirstPageAsForm(document, *seal);
    if (!form.isStream())
        throw Refusal { QStringLiteral("图章的 PDF 没有页面") };
    QPDFObjectHandle appearance = pdf::appearanceForm(document, form, request.placement, request.inkBlend);

    // Created empty first, because its strings are encoded for this very object and the widget's
    // /V refers to it. Its text is composed by hand so that the searches for /Contents and
    // /ByteRange below find exactly the spelling they expect.
    QPDFObjectHandle signature = document.makeIndirectObject(QPDFObjectHandle::newDictionary());
    update.writeAs(signature, signatureDictionary(request, room, update, signature));
    QPDFObjectHandle widget = QPDFObjectHandle::newDictionary();
    widget.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    widget.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
    widget.replaceKey("/FT", QPDFObjectHandle::newName("/Sig"));
    widget.replaceKey("/T", QPDFObjectHandle::newUnicodeString(freeFieldName(document)));
    widget.replaceKey("/V", signature);
    widget.replaceKey("/F", QPDFObjectHandle::newInteger(kWidgetFlags));
    const QRectF rect = pdf::appearanceRect(form, request.placement);
    widget.replaceKey("/Rect", pdf::numberArray({ rect.left(), rect.top(), rect.right(), rect.bottom() }));
    widget.replaceKey("/P", page);
    QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
    states.replaceKey("/N", appearance);
    widget.replaceKey("/AP", states);
    // From here on the widget has an object number, so the page's /Annots and the form's /Fields
    // share one object that is both annotation and field.
    widget = document.makeIndirectObject(widget);
    pdf::addToAnnots(page, widget, &update);
    addField(document, widget, update);
    if (request.certify) {
        QPDFObjectHandle permissions = QPDFObjectHandle::newDictionary();
        // The same object as the field's /V: readers find the certifying signature through this
        // entry.
        permissions.replaceKey("/DocMDP", signature);
        document.getRoot().replaceKey("/Perms", permissions);
        update.changed(document.getRoot());
    }
    // Asked a second time because qpdf reads objects lazily: the work since the first check may
    // have touched objects that had not been read then.
    if (pdf::neededRepair(document))
        throw Refusal { QStringLiteral("文档有损坏：修复它会使其中的签名失效，因此不能签名") };

    pdf::IncrementalUpdate::Result written = update.write();
    if (written.bytes.isEmpty())
        throw Refusal { written.error };
    Prepared prepared;
    prepared.bytes = std::move(written.bytes);
    // Searching from the new signature's own object keeps the searches from stopping at an earlier
    // signature's /Contents or /ByteRange.
    const qsizetype object = written.offsets.at(signature.getObjectID());
    // The '<' is the eleventh character of the search text, hence 10. The hex digits contain no
    // '>', so the next one closes the string.
    prepared.contentsStart = prepared.bytes.indexOf("/Contents <", object) + 10;
    prepared.contentsEnd = prepared.bytes.indexOf('>', prepared.contentsStart) + 1;
    // The search text is 14 characters long, so this is the first of the blanks.
    const qsizetype range = prepared.bytes.indexOf("/ByteRange [0 ", object) + 14;
    // For a file of 100500 bytes with its hole from 80000 to 100002 the numbers are 80000, 100002
    // and 498. Padded to ten characters and joined by single spaces they fill 32 characters, just
    // what the blanks took, so the offsets found above stay right.
    const QByteArray numbers = QByteArray::number(prepared.contentsStart).leftJustified(kRangeDigits) + ' '
        + QByteArray::number(prepared.contentsEnd).leftJustified(kRangeDigits) + ' '
        + QByteArray::number(prepared.bytes.size() - prepared.contentsEnd).leftJustified(kRangeDigits);
    prepared.bytes.replace(range, numbers.size(), numbers);
    return prepared;
}

// Without an address the fetcher is empty, which stands for no time-stamp. Otherwise it keeps its
// own copy of the address, as it may be called after this function has returned.
TimestampFetcher fetcherFor(const QString& url)
{
    if (url.isEmpty())
        return {};
    return [url](const QByteArray& signatureValue) { return requestTimestamp(url, signatureValue); };
}

// The chain, the TSA's certificates and their revocation data, stored for
// the signature just made.
QByteArray withValidationData(
    const QByteArray& signedPdf, const QByteArray& contents, SigningKey& key, const QByteArray& password)
{
    ValidationData data;
    data.signatureContents = contents;
    data.certificates.push_back(key.certificate());
    for (const QByteArray& certificate : key.chain())
        data.certificates.push_back(certificate);
    // Run only to get the TSA's certificates out of the token. No signed data is given, so its
    // verdict on the signature means nothing here and is not looked at.
    const CmsCheck check = checkCmsSignature(contents, {});
    for (const QByteArray& certificate : check.tsaCertificates)
        data.certificates.push_back(certificate);
    // Covers the signer, its chain and the TSA's certificates together. An error refuses the whole
    // signing instead of returning a document without the data asked for.
    const RevocationData revocation = fetchRevocation(data.certificates);
    if (!revocation.error.isEmpty())
        throw Refusal { revocation.error };
    data.crls = revocation.crls;
    data.ocspResponses = revocation.ocspResponses;
    StoreResult stored = addValidationData(signedPdf, data, password);
    if (stored.pdf.isEmpty())
        throw Refusal { stored.error };
    return stored.pdf;
}

// Settles what needs no document first, so that a missing key, an expired certificate or a missing
// time-stamp address is reported before the PDF is parsed or the key signs anything.
SignResult sign(const QByteArray& original, const SignRequest& request)
{
    if (!request.key)
        return { {}, QStringLiteral("没有用来签名的密钥") };
    SigningKey& key = *request.key;
    if (!request.allowExpired) {
        if (const QString problem = validityProblem(key.certificate(), request.now); !problem.isEmpty())
            return { {}, problem };
    }
    if (request.longTerm && request.timestampUrl.isEmpty())
        return { {}, QStringLiteral("长期验证（--ltv）需要时间戳：请用 --timestamp 给出时间戳服务的地址") };

    const qsizetype room = contentsRoom(key, !request.timestampUrl.isEmpty());
    Prepared prepared = prepare(original, request, room);
    QByteArray& bytes = prepared.bytes;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // Leaves out the hole with both its brackets, matching the /ByteRange already written. From
    // here on only bytes inside the hole may change.
    digest.addData(QByteArrayView(bytes).first(prepared.contentsStart));
    digest.addData(QByteArrayView(bytes).sliced(prepared.contentsEnd));
    const CmsSignature cms = buildCadesSignature(digest.result(), key, fetcherFor(request.timestampUrl));
    if (cms.der.isEmpty())
        return { {}, cms.error };
    // The hole cannot grow now: its end and the file's size are part of what was hashed.
    if (cms.der.size() > room)
        return { {}, QStringLiteral("签名比预留的位置长（%1 字节），无法写入").arg(cms.der.size()) };
    const QByteArray hex = cms.der.toHex().toUpper();
    // Starts just after the '<' and replaces as many digits as it brings. The rest of the hole
    // keeps its zeros, so the file's length and offsets do not change.
    bytes.replace(prepared.contentsStart + 1, hex.size(), hex);

    if (!request.longTerm)
        return { std::move(bytes), {} };
    QByteArray contents = cms.der;
    // The string read back from the file decodes to all of room, fill included, so the store is
    // given that value: a CMS of 5000 bytes in a room of 12000 gets 7000 zero bytes.
    contents.append(QByteArray(room - cms.der.size(), '\0'));
    return { withValidationData(bytes, contents, key, request.documentPassword), {} };
}

} // namespace

// Lets no Refusal or standard exception out. Exceptions other than Refusal, such as those qpdf
// throws while reading, are reported as a damaged file.
SignResult signPdf(const QByteArray& pdf, const SignRequest& request)
{
    try {
        return sign(pdf, request);
    } catch (const Refusal& refusal) {
        return { {}, refusal.message };
    } catch (const std::exception&) {
        return { {}, QStringLiteral("PDF 文件已损坏，无法签名") };
    }
}

} // namespace chopmark::sign
