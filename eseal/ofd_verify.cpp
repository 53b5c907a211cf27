/*
 * Verifies each signature of an OFD document and reports every check by name instead of stopping
 * at the first failure. The checks form a chain: the files are held against the digests in
 * Signature.xml, that file against the digest in the signed structure, and the structure against
 * the SM2 signature. The seal and the signer's certificate are then judged at the time the
 * signature states. A signature is valid only when it could be checked and all its checks hold.
 */
#include "ofd_verify.h"

#include "eseal_report.h"
#include "ofd_open.h"
#include "ofd_signature_files.h"
#include "ses_signature.h"
#include "signing_key.h"
#include "sm2.h"

#include <algorithm>

namespace chopmark::eseal {
namespace {

// The method may be given as the object identifier or as the name; only the name is compared
// without regard to case.
bool isSm3(const QString& method)
{
    return method == QLatin1String(ofd::kSm3Oid) || method.compare(QLatin1String("SM3"), Qt::CaseInsensitive) == 0;
}

// The check starts as failed and holds only after every reference has been compared, so the early
// returns need not set it.
OfdCheck fileDigests(const ofd::Package& package, const ofd::SignatureFiles& files)
{
    OfdCheck check { QStringLiteral("文件摘要"), false, {} };
    if (!isSm3(files.checkMethod)) {
        check.detail = QStringLiteral("摘要算法 %1 不是 SM3").arg(files.checkMethod);
        return check;
    }
    // Without this, an empty list would leave nothing in failed and pass as unchanged.
    if (files.references.empty()) {
        check.detail = QStringLiteral("签名没有保护任何文件");
        return check;
    }
    QStringList failed;
    for (const ofd::SignatureFiles::Reference& reference : files.references) {
        // An empty path and a file absent from the package are reported alike, under the name the
        // signature gives. The loop goes on, so the detail lists each missing or changed file.
        if (reference.path.isEmpty() || !package.contains(reference.path))
            failed << QStringLiteral("%1 不存在").arg(reference.fileRef);
        else if (ses::sm3(package.file(reference.path)) != reference.checkValue)
            failed << QStringLiteral("%1 已被改动").arg(reference.fileRef);
    }
    check.holds = failed.isEmpty();
    check.detail = check.holds ? QStringLiteral("%1 个文件均未改动").arg(files.references.size())
                               : failed.join(QStringLiteral("；"));
    return check;
}

OfdCheck signedDigest(const ofd::SignatureFiles& files, const ses::SesSignature& signature)
{
    OfdCheck check { QStringLiteral("Signature.xml 的摘要"), false, {} };
    // The path is compared as well as the digest, so a signed value made for another Signature.xml
    // does not pass. Resolving brings the stated path, which signOfd writes with a leading slash,
    // to the form of signatureXmlPath.
    const QString named = ofd::resolvePath(QString(), signature.propertyInfo);
    if (named != files.signatureXmlPath)
        check.detail
            = QStringLiteral("签名所指的是 %1，而不是 /%2").arg(signature.propertyInfo, files.signatureXmlPath);
    else if (ses::sm3(files.signatureXml) != signature.dataHash)
        check.detail = QStringLiteral("/%1 已被改动").arg(files.signatureXmlPath);
    else
        check = { check.what, true, QStringLiteral("相符") };
    return check;
}

// Turns the convention that an empty text means no problem into a check, with fine as the detail
// when it holds.
OfdCheck held(const QString& what, const QString& problem, const QString& fine = QStringLiteral("有效"))
{
    return { what, problem.isEmpty(), problem.isEmpty() ? fine : problem };
}

// Judged at the signing time, not today, so a certificate that has expired since does not undo an
// earlier signature.
QString certificateValidityAt(const QByteArray& certificate, const QDateTime& at)
{
    const ses::Validity validity = ses::certificateValidity(certificate);
    if (!validity.notBefore.isValid())
        return QStringLiteral("签名证书无法读取");
    if (at < validity.notBefore || at > validity.notAfter)
        return QStringLiteral("签名时不在证书有效期内（%1 至 %2）")
            .arg(shownTime(validity.notBefore), shownTime(validity.notAfter));
    return {};
}

OfdSignatureReport check(const ofd::Package& package, const ofd::SignatureFiles& files)
{
    OfdSignatureReport report;
    report.id = files.id;
    report.type = files.type;
    // Without readable signature files there is nothing more to compare, so this failed check is
    // the only one reported.
    if (!files.error.isEmpty()) {
        report.checks.push_back({ QStringLiteral("签名文件"), false, files.error });
        return report;
    }
    report.checks.push_back(fileDigests(package, files));
    const ses::SignatureRead read = ses::readSesSignature(files.signedValue);
    if (!read.signature) {
        // The file digests are already in the report and may hold, but notCheckable keeps valid()
        // false. For another type the unreadable value counts as a failed check.
        if (files.type == QLatin1String("Sign")) {
            report.notCheckable
                = QStringLiteral("Sign 类型的签名只有签名值，没有签名者的证书，无法验证是谁签的（%1）").arg(read.error);
            return report;
        }
        report.checks.push_back({ QStringLiteral("签名值"), false, read.error });
        return report;
    }
    const ses::SesSignature& signature = *read.signature;
    const ses::Seal& seal = signature.seal;
    report.version = signature.version;
    report.signer = sign::commonName(signature.signerCertificate);
    report.time = signature.time;
    report.sealName = seal.name;
    report.sealId = seal.esId;

    report.checks.push_back(signedDigest(files, signature));
    // Another algorithm becomes the problem text of the SM2 check itself, and sm2Verify is then
    // not called.
    const QString algorithm = signature.signatureAlgorithm == QLatin1String(ses::kSm2WithSm3)
        ? QString()
        : QStringLiteral("签名算法 %1 不是 SM2").arg(signature.signatureAlgorithm);
    report.checks.push_back(held(QStringLiteral("SM2 签名"),
        algorithm.isEmpty() ? ses::sm2Verify(signature.signerCertificate, signature.tbsDer, signature.signature)
                            : algorithm));
    report.checks.push_back(held(QStringLiteral("制章者签名"), makerSignatureProblem(seal)));
    const QDateTime at = signature.time;
    // With no readable time neither period can be judged: one failed check stands in for the two,
    // and the report has six checks instead of seven.
    if (!at.isValid()) {
        report.checks.push_back({ QStringLiteral("印章有效期"), false, QStringLiteral("签名时间无法读取") });
    } else {
        report.checks.push_back(held(QStringLiteral("印章有效期"), validityProblem(seal, at),
            QStringLiteral("签名时在有效期内，%1 至 %2").arg(shownTime(seal.validStart), shownTime(seal.validEnd))));
        report.checks.push_back(held(QStringLiteral("证书有效期"),
            certificateValidityAt(signature.signerCertificate, at), QStringLiteral("签名时在有效期内")));
    }
    // Owners are compared as whole certificates. An empty list also fails, with a detail of its
    // own, because the signer could not be matched rather than was found to be someone else.
    const bool owner
        = std::find(seal.ownerCertificates.begin(), seal.ownerCertificates.end(), signature.signerCertificate)
        != seal.ownerCertificates.end();
    report.checks.push_back({ QStringLiteral("印章所有者"), owner,
        owner                                ? QStringLiteral("签名者是印章的所有者")
            : seal.ownerCertificates.empty() ? QStringLiteral("印章以摘要列出所有者，无法核对")
                                             : QStringLiteral("签名者不是印章的所有者") });
    return report;
}

} // namespace

// all_of is true for an empty list, so a report without checks must be ruled out first.
bool OfdSignatureReport::valid() const
{
    return notCheckable.isEmpty() && !checks.empty()
        && std::all_of(checks.begin(), checks.end(), [](const OfdCheck& c) { return c.holds; });
}

// For the same reason a document with no signatures is not valid here, though verifyOfd gives no
// error for it.
bool OfdVerification::allValid() const
{
    return error.isEmpty() && !signatures.empty()
        && std::all_of(signatures.begin(), signatures.end(), [](const OfdSignatureReport& s) { return s.valid(); });
}

OfdVerification verifyOfd(const QByteArray& bytes, const QString& shownName)
{
    OfdVerification verification;
    const OpenedOfd opened = openOfd(bytes, shownName);
    if (!opened.ok()) {
        verification.error = opened.error;
        return verification;
    }
    // A failure within one signature stays in its own report, so the others are still checked.
    for (const ofd::SignatureFiles& files : ofd::readSignatures(*opened.package, opened.document, shownName))
        verification.signatures.push_back(check(*opened.package, files));
    return verification;
}

} // namespace chopmark::eseal
