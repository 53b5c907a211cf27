/*
 * Adds a new signature's files to an OFD package and reads back the signatures it already lists.
 * prepareSignature checks the draft, chooses an unused folder and ID, extends or creates the
 * signature list, digests the package's files with SM3 and builds Signature.xml. Package and
 * document are changed only at its end, after every step that can fail. The signed value itself is
 * not made here: only its path is written and returned. readSignatures goes the other way and
 * gives each listed signature its own result and error.
 */
#include "ofd_signature_files.h"

#include "ofd_xml.h"
#include "ofd_xml_edit.h"

#include <openssl/evp.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace chopmark::ofd {

namespace {

constexpr std::size_t kMostStamps = 100000; // one per page of a cross-page seal at most
// As many as a package may hold entries on opening, so a signature over the fullest such package
// can still be read.
constexpr std::size_t kMostReferences = std::size_t(kMostEntries);
constexpr int kMostSignFolders = 100000;
// The highest ID ever given out: with 4294967294 as the last one, the next is 4294967295, and
// after that signing is refused.
constexpr quint64 kLargestSignId = 0xFFFFFFFFULL;
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr char kPrefix[] = "ofd:";

// EVP_MD_fetch hands over a reference that the caller must free; this lets unique_ptr do it on
// every return.
struct MdFree {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// The fetch gives null when no loaded OpenSSL provider offers SM3. That and a failed digest both
// come back as nullopt, which prepareSignature reports with the file's name.
std::optional<QByteArray> sm3(const QByteArray& data)
{
    const std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "SM3", nullptr));
    if (!md)
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.constData(), std::size_t(data.size()), digest, &size, md.get(), nullptr) != 1)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(digest), qsizetype(size));
}

QByteArray escaped(const QString& text)
{
    return escapedXml(text).toUtf8();
}

// Content goes in as it is, which lets elements be nested. Plain text must therefore be escaped by
// the caller.
QByteArray element(const QByteArray& prefix, const QByteArray& name, const QByteArray& content)
{
    return '<' + prefix + name + '>' + content + "</" + prefix + name + '>';
}

// The order is x, y, width, height, the same that boxOf reads back.
QByteArray boxText(const QRectF& box)
{
    return QStringList { ofdNumber(box.x()), ofdNumber(box.y()), ofdNumber(box.width()), ofdNumber(box.height()) }
        .join(QLatin1Char(' '))
        .toUtf8();
}

// The finite test is needed beside the range test: a NaN compares false with everything, so a NaN
// x would pass the range alone and end up in the XML. A box without width or height is refused as
// well.
bool usableBox(const QRectF& box)
{
    for (const double value : { box.x(), box.y(), box.width(), box.height() }) {
        if (!std::isfinite(value) || std::abs(value) > 100000)
            return false;
    }
    return box.width() > 0 && box.height() > 0;
}

using Part = XmlFile;

std::optional<Part> readPart(
    const QByteArray& bytes, const QString& name, QStringView rootName, const QString& shownName, QString& error)
{
    return readXmlFile(bytes, name, rootName, shownName, error);
}

// The folder lies beside the document file: "Doc_0/Signs/" for "Doc_0/Document.xml".
QString signsFolder(const OfdDocument& document)
{
    return folderOf(document.documentPath) + QStringLiteral("Signs/");
}

// The first K whose Sign_K folder neither the package nor Signatures.xml uses yet.
std::optional<int> freeSignFolder(const Package& package, const OfdDocument& document)
{
    const QString signs = signsFolder(document);
    std::set<QString> used;
    // Keeps the first part of the name below Signs/: "Doc_0/Signs/Sign_0/Signature.xml" notes
    // "Sign_0". A file directly in Signs/ notes its own name.
    const auto note = [&](const QString& name) {
        if (!name.startsWith(signs))
            return;
        const qsizetype slash = name.indexOf(QLatin1Char('/'), signs.size());
        used.insert(slash < 0 ? name.mid(signs.size()) : name.mid(signs.size(), slash - signs.size()));
    };
    for (const QString& name : package.names())
        note(name);
    // A listed signature whose files are gone still holds its folder; otherwise the new entry
    // would point at the same Signature.xml as the old one.
    for (const SignatureEntry& entry : document.signatures)
        note(entry.path);
    // Gaps are filled: with Sign_0 and Sign_2 in use the result is 1.
    for (int k = 0; k < kMostSignFolders; ++k) {
        if (used.count(QStringLiteral("Sign_%1").arg(k)) == 0)
            return k;
    }
    return std::nullopt;
}

// Gives an empty text when the draft can be used. prepareSignature relies on the page index check
// here when it later looks up each stamp's page without testing again. A draft without stamps is
// accepted.
QString draftError(const OfdDocument& document, const SignatureDraft& draft, const QString& shownName)
{
    if (!draft.time.isValid())
        return QStringLiteral("给 OFD 文档“%1”签名时没有有效的签名时间").arg(shownName);
    if (draft.providerName.trimmed().isEmpty())
        return QStringLiteral("给 OFD 文档“%1”签名时没有给出签名程序的名称").arg(shownName);
    if (draft.stamps.size() > kMostStamps)
        return QStringLiteral("OFD 文档“%1”上的签章位置超过了 %2 处").arg(shownName).arg(kMostStamps);
    for (const StampAnnotDraft& stamp : draft.stamps) {
        if (stamp.pageIndex < 0 || std::size_t(stamp.pageIndex) >= document.pages.size())
            return QStringLiteral("OFD 文档“%1”没有第 %2 页").arg(shownName).arg(qint64(stamp.pageIndex) + 1);
        if (!usableBox(stamp.boundaryMm) || (stamp.clipMm && !usableBox(*stamp.clipMm)))
            return QStringLiteral("OFD 文档“%1”第 %2 页上签章的位置或大小不合法")
                .arg(shownName)
                .arg(stamp.pageIndex + 1);
    }
    return {};
}

// The DocBody whose DocRoot is the document: where its Signatures pointer goes.
const XmlElement* docBodyOf(const XmlElement& ofd, const QString& documentPath)
{
    // DocRoot is resolved from the package root, where OFD.xml lies. When none matches, the first
    // DocBody is taken; null means there is none. The pointer leads into the given tree, which
    // must outlive it.
    const std::vector<const XmlElement*> bodies = ofd.childrenNamed(u"DocBody");
    for (const XmlElement* body : bodies) {
        const XmlElement* docRoot = body->child(u"DocRoot");
        if (docRoot != nullptr && resolvePath(QString(), docRoot->text.trimmed()) == documentPath)
            return body;
    }
    return bodies.empty() ? nullptr : bodies.front();
}

} // namespace

// On failure the package and the document are as they were. On success the returned signatureXml
// holds the same bytes as the entry put into the package. The digests describe the files as this
// call leaves them, so a listed file changed later no longer matches its CheckValue.
PreparedSignature prepareSignature(
    Package& package, OfdDocument& document, const SignatureDraft& draft, const QString& shownName)
{
    PreparedSignature prepared;
    const auto failed = [&](const QString& error) {
        prepared.error = error;
        return prepared;
    };
    const auto cannotEdit = [&](const QString& name) {
        return failed(QStringLiteral("OFD 文档“%1”中的“%2”无法在原有内容中加入新的部分").arg(shownName, name));
    };
    if (const QString error = draftError(document, draft, shownName); !error.isEmpty())
        return failed(error);

    const auto signNumber = freeSignFolder(package, document);
    if (!signNumber)
        return failed(QStringLiteral("OFD 文档“%1”中找不到可用的签名目录").arg(shownName));
    const QString signFolder = signsFolder(document) + QStringLiteral("Sign_%1/").arg(*signNumber);
    const QString signaturePath = signFolder + QStringLiteral("Signature.xml");
    const QString signedValuePath = signFolder + QStringLiteral("SignedValue.dat");
    const QByteArray type = draft.seal ? "Seal" : "Sign";

    // Signatures.xml: the new entry, MaxSignId raised.
    QString error;
    QString signaturesPath;
    std::optional<Part> signatures;
    // The new ID must exceed all known ones, so the highest is taken from the document's maximum,
    // the listed entries and the MaxSignId in the file. A maximum of 3 with entries 1 and 5 gives
    // 6. IDs that are not numbers are ignored.
    quint64 lastId = document.maxSignId;
    for (const SignatureEntry& entry : document.signatures) {
        bool ok = false;
        const quint64 id = entry.id.trimmed().toULongLong(&ok);
        if (ok)
            lastId = std::max(lastId, id);
    }
    if (document.signaturesPath) {
        signaturesPath = *document.signaturesPath;
        signatures = readPart(package.file(signaturesPath), signaturesPath, u"Signatures", shownName, error);
        if (!signatures)
            return failed(error);
        // Read again from the file itself, in case it is higher than what the document holds.
        if (const XmlElement* maxSignId = signatures->root.child(u"MaxSignId")) {
            bool ok = false;
            const quint64 written = maxSignId->text.trimmed().toULongLong(&ok);
            if (ok)
                lastId = std::max(lastId, written);
        }
    } else {
        const QString signs = signsFolder(document);
        signaturesPath = signs + QStringLiteral("Signatures.xml");
        // One left over without OFD.xml naming it belongs to nothing; a new
        // name keeps it out of the way.
        for (int k = 1; package.contains(signaturesPath) && k < kMostSignFolders; ++k)
            signaturesPath = signs + QStringLiteral("Signatures_%1.xml").arg(k);
        if (package.contains(signaturesPath))
            return failed(QStringLiteral("OFD 文档“%1”中找不到可用的签名列表文件名").arg(shownName));
    }
    if (lastId >= kLargestSignId)
        return failed(QStringLiteral("OFD 文档“%1”中签名的编号已到上限").arg(shownName));
    const QByteArray signId = QByteArray::number(lastId + 1);
    const QByteArray baseLoc = escaped(QLatin1Char('/') + signaturePath);

    QByteArray signaturesXml;
    if (signatures) {
        // New elements take the prefix the root already uses, so they land in the same namespace
        // whatever prefix the file's writer chose. Once one edit does not fit, the later ones are
        // skipped and nothing is stored.
        XmlEdit edit(signatures->bytes);
        const auto prefix = edit.prefixOf(signatures->root);
        bool fits = prefix.has_value();
        if (fits) {
            const QByteArray& p = *prefix;
            fits = edit.insertLast(signatures->root,
                '<' + p + "Signature ID=\"" + signId + "\" Type=\"" + type + "\" BaseLoc=\"" + baseLoc + "\"/>");
            if (const XmlElement* maxSignId = signatures->root.child(u"MaxSignId"))
                fits = fits && edit.setText(*maxSignId, signId);
            else
                fits = fits && edit.insertFirst(signatures->root, element(p, "MaxSignId", signId));
        }
        const auto bytes = edit.result();
        if (!fits || !bytes)
            return cannotEdit(signaturesPath);
        signaturesXml = *bytes;
    } else {
        signaturesXml = kDeclaration
            + ("<ofd:Signatures xmlns:ofd=\"" + QString::fromUtf16(kNamespace).toUtf8() + "\">"
                + element(kPrefix, "MaxSignId", signId) + "<ofd:Signature ID=\"" + signId + "\" Type=\"" + type
                + "\" BaseLoc=\"" + baseLoc + "\"/></ofd:Signatures>");
    }

    // OFD.xml names Signatures.xml when it did not.
    const QString ofdPath = QStringLiteral("OFD.xml");
    std::optional<QByteArray> ofdXml;
    // Settled before the digests are taken, because they must cover OFD.xml with its new pointer.
    // When the document already knows its list, ofdXml stays empty and OFD.xml is left as it is.
    if (!document.signaturesPath) {
        const auto ofd = readPart(package.file(ofdPath), ofdPath, u"OFD", shownName, error);
        if (!ofd)
            return failed(error);
        const XmlElement* body = docBodyOf(ofd->root, document.documentPath);
        if (body == nullptr)
            return failed(QStringLiteral("OFD 文档“%1”中的“%2”缺少 DocBody").arg(shownName, ofdPath));
        XmlEdit edit(ofd->bytes);
        const auto prefix = edit.prefixOf(*body);
        bool fits = prefix.has_value();
        if (fits) {
            // A pointer element that is already there gets the new path; adding a second one would
            // leave two in the same DocBody.
            if (const XmlElement* pointer = body->child(u"Signatures"))
                fits = edit.setText(*pointer, escaped(signaturesPath));
            else
                fits = edit.insertLast(*body, element(*prefix, "Signatures", escaped(signaturesPath)));
        }
        ofdXml = edit.result();
        if (!fits || !ofdXml)
            return cannotEdit(ofdPath);
    }

    // Every file as it will be, except the list later signatures extend.
    QByteArray references;
    for (const QString& name : package.names()) {
        // Folder entries have no content to digest. The list grows with each further signature, so
        // a digest of it would soon stop matching, and Signature.xml cannot hold its own digest.
        // Files of earlier signatures are covered like the others.
        if (name.endsWith(QLatin1Char('/')) || name == signaturesPath || name.startsWith(signFolder))
            continue;
        // The package still holds the old OFD.xml at this point, so the edited bytes are digested
        // instead; the old ones would stop matching with the put below.
        const auto digest = sm3(name == ofdPath && ofdXml ? *ofdXml : package.file(name));
        if (!digest)
            return failed(QStringLiteral("无法计算 OFD 文档“%1”中“%2”的 SM3 摘要").arg(shownName, name));
        // The fixed prefix is right here because this file is built from nothing and declares it
        // on its root. A 32-byte SM3 digest becomes 44 Base64 characters.
        references += "<ofd:Reference FileRef=\"" + escaped(QLatin1Char('/') + name) + "\">"
            + element(kPrefix, "CheckValue", digest->toBase64()) + "</ofd:Reference>";
    }
    QByteArray stamps;
    for (std::size_t i = 0; i < draft.stamps.size(); ++i) {
        const StampAnnotDraft& stamp = draft.stamps[i];
        // Numbers, as in the files of other signers: readers take the ID for
        // an ST_ID; it need only be unique within this file.
        const QString id = QString::number(i + 1);
        stamps += "<ofd:StampAnnot ID=\"" + escaped(id) + "\" PageRef=\""
            + escaped(document.pages[std::size_t(stamp.pageIndex)].id) + "\" Boundary=\"" + boxText(stamp.boundaryMm)
            + '"';
        // Clip is written only when the draft has one; without it the stamp is not limited to a
        // part of its boundary.
        if (stamp.clipMm)
            stamps += " Clip=\"" + boxText(*stamp.clipMm) + '"';
        stamps += "/>";
    }
    QByteArray provider = "<ofd:Provider ProviderName=\"" + escaped(draft.providerName) + '"';
    if (!draft.providerVersion.isEmpty())
        provider += " Version=\"" + escaped(draft.providerVersion) + '"';
    provider += " Company=\"chopmark\"/>";
    // Converted to UTC first, so that the Z is true: 09:07:02.120 at UTC+8 is written as
    // 010702.120Z after the day.
    const QByteArray time = draft.time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss.zzz")).toUtf8() + 'Z';
    // The stamps stand after References as its siblings, directly in SignedInfo, which is where
    // readSignature looks for them.
    const QByteArray signedInfo = provider + element(kPrefix, "SignatureMethod", kSm2WithSm3Oid)
        + element(kPrefix, "SignatureDateTime", time) + "<ofd:References CheckMethod=\"" + kSm3Oid + "\">" + references
        + "</ofd:References>" + stamps;
    // SignedValue names an entry that this function does not put. Until it is in the package,
    // readSignature reports this signature as broken.
    prepared.signatureXml = kDeclaration
        + ("<ofd:Signature xmlns:ofd=\"" + QString::fromUtf16(kNamespace).toUtf8() + "\">"
            + element(kPrefix, "SignedInfo", signedInfo)
            + element(kPrefix, "SignedValue", escaped(QLatin1Char('/') + signedValuePath)) + "</ofd:Signature>");
    prepared.signatureXmlPath = signaturePath;
    prepared.signedValuePath = signedValuePath;

    package.put(signaturesPath, signaturesXml);
    if (ofdXml)
        package.put(ofdPath, *ofdXml);
    package.put(signaturePath, prepared.signatureXml);
    // Keeps the document in step with the package, so that a second signature prepared on the same
    // pair finds this list and does not take the same ID or folder.
    document.signaturesPath = signaturesPath;
    document.signatures.push_back({ QString::fromUtf8(signId), QString::fromUtf8(type), signaturePath });
    document.maxSignId = lastId + 1;
    return prepared;
}

namespace {

// Base64 as written, padding included; line breaks allowed, anything else refused.
std::optional<QByteArray> strictBase64(const QString& text)
{
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        // Refused before narrowing to char, which would cut U+0141 down to 0x41, an "A", and let
        // it pass as Base64.
        if (c.unicode() > 0x7F)
            return std::nullopt;
        ascii += char(c.unicode());
    }
    // The length test is what demands the padding: "TWE=" has four characters and decodes to "Ma",
    // while "TWE" is refused. Text with nothing but blanks is refused too.
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || ascii.isEmpty() || ascii.size() % 4 != 0)
        return std::nullopt;
    return *decoded;
}

// A missing text and a malformed one both give nullopt; a caller that must tell them apart tests
// for the attribute first, as is done for Clip.
std::optional<QRectF> boxOf(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const auto box = parseBox(*text);
    if (!box)
        return std::nullopt;
    return QRectF((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
}

// Fills in what the Signature.xml says; the error when something is missing or broken.
QString readSignature(const Package& package, SignatureFiles& files, const QString& shownName)
{
    // Fields are filled in as the reading goes on, so after an error those read before it stay set
    // and must not be taken for a complete signature.
    const QString& path = files.signatureXmlPath;
    if (path.isEmpty() || !package.contains(path))
        return QStringLiteral("OFD 文档“%1”中签名“%2”的文件“%3”不存在").arg(shownName, files.id, path);
    files.signatureXml = package.file(path);
    QString error;
    const auto part = readPart(files.signatureXml, path, u"Signature", shownName, error);
    if (!part)
        return error;
    const XmlElement& root = part->root;
    const auto wrong
        = [&](const QString& what) { return QStringLiteral("OFD 文档“%1”中的“%2”%3").arg(shownName, path, what); };
    const XmlElement* signedInfo = root.child(u"SignedInfo");
    if (signedInfo == nullptr)
        return wrong(QStringLiteral("缺少 SignedInfo"));
    // Provider, SignatureMethod and SignatureDateTime may be missing without an error; their
    // fields then keep their initial values.
    if (const XmlElement* provider = signedInfo->child(u"Provider"))
        files.providerName = provider->attribute(u"ProviderName").value_or(QString());
    if (const XmlElement* method = signedInfo->child(u"SignatureMethod"))
        files.signatureMethod = method->text.trimmed();
    if (const XmlElement* time = signedInfo->child(u"SignatureDateTime"))
        files.dateTime = time->text.trimmed();
    const XmlElement* references = signedInfo->child(u"References");
    if (references == nullptr)
        return wrong(QStringLiteral("缺少 References"));
    files.checkMethod = references->attribute(u"CheckMethod").value_or(QString()).trimmed();
    const std::vector<const XmlElement*> listed = references->childrenNamed(u"Reference");
    // The count is checked before the loop, so that an oversized list is refused before its values
    // are decoded and stored.
    if (listed.size() > kMostReferences)
        return wrong(QStringLiteral("的 Reference 超过了 %1 个").arg(kMostReferences));
    // References without a leading "/" start from the folder of Signature.xml: "SignedValue.dat"
    // named in Doc_0/Signs/Sign_0/Signature.xml means Doc_0/Signs/Sign_0/SignedValue.dat.
    const QString folder = folderOf(path);
    for (const XmlElement* reference : listed) {
        SignatureFiles::Reference read;
        const auto fileRef = reference->attribute(u"FileRef");
        if (!fileRef || fileRef->trimmed().isEmpty())
            return wrong(QStringLiteral("中有 Reference 缺少 FileRef"));
        read.fileRef = *fileRef;
        // Neither an empty path nor one the package lacks is an error here. The digests are not
        // compared here either; both are left to whoever uses the references.
        read.path = resolvePath(folder, fileRef->trimmed());
        const XmlElement* checkValue = reference->child(u"CheckValue");
        // A Reference without a CheckValue and one with broken Base64 get the same message.
        const auto value = checkValue != nullptr ? strictBase64(checkValue->text) : std::nullopt;
        if (!value)
            return wrong(QStringLiteral("中“%1”的 CheckValue 不是合法的 Base64").arg(*fileRef));
        read.checkValue = *value;
        files.references.push_back(std::move(read));
    }
    const std::vector<const XmlElement*> stamps = signedInfo->childrenNamed(u"StampAnnot");
    if (stamps.size() > kMostStamps)
        return wrong(QStringLiteral("的 StampAnnot 超过了 %1 个").arg(kMostStamps));
    for (const XmlElement* stamp : stamps) {
        SignatureFiles::Stamp read;
        read.pageRef = stamp->attribute(u"PageRef").value_or(QString()).trimmed();
        const auto boundary = boxOf(stamp->attribute(u"Boundary"));
        if (read.pageRef.isEmpty() || !boundary)
            return wrong(QStringLiteral("中有 StampAnnot 缺少 PageRef 或 Boundary 不合法"));
        read.boundaryMm = *boundary;
        // No Clip is fine, but one that cannot be read is an error; ignoring it would turn a
        // partly shown stamp into a whole one.
        if (const auto clip = stamp->attribute(u"Clip")) {
            read.clipMm = boxOf(clip);
            if (!read.clipMm)
                return wrong(QStringLiteral("中有 StampAnnot 的 Clip 不合法"));
        }
        files.stamps.push_back(std::move(read));
    }
    const XmlElement* signedValue = root.child(u"SignedValue");
    if (signedValue == nullptr || signedValue->text.trimmed().isEmpty())
        return wrong(QStringLiteral("缺少 SignedValue"));
    // Unlike the references, the signed value must exist in the package, because its bytes are
    // loaded right below.
    const QString valuePath = resolvePath(folder, signedValue->text.trimmed());
    if (valuePath.isEmpty() || !package.contains(valuePath))
        return wrong(QStringLiteral("的 SignedValue 指向的“%1”不存在").arg(signedValue->text.trimmed()));
    files.signedValuePath = valuePath;
    files.signedValue = package.file(valuePath);
    return {};
}

} // namespace

// Gives one result for each listed signature, in the list's order. A broken one carries its error
// and does not stop the others from being read.
std::vector<SignatureFiles> readSignatures(
    const Package& package, const OfdDocument& document, const QString& shownName)
{
    std::vector<SignatureFiles> all;
    all.reserve(document.signatures.size());
    for (const SignatureEntry& entry : document.signatures) {
        SignatureFiles files;
        files.id = entry.id;
        // An entry that states no type counts as a seal signature.
        files.type = entry.type.isEmpty() ? QStringLiteral("Seal") : entry.type;
        files.signatureXmlPath = entry.path;
        files.error = readSignature(package, files, shownName);
        all.push_back(std::move(files));
    }
    return all;
}

} // namespace chopmark::ofd
