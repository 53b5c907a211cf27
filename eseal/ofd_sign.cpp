/*
 * Signs an OFD document with an electronic seal, checking first and changing the package last. The
 * seal, its maker's signature, the key, the owner, the validity periods and the picture size are
 * tested before the document is opened. Then the seal is placed, the signature's files are
 * prepared, and the digest of Signature.xml goes into the structure that the key signs. The signed
 * value is stored in the package at the end, just before it is written out.
 */
#include "ofd_sign.h"

#include "eseal_report.h"
#include "ofd_open.h"
#include "ofd_placement.h"
#include "ofd_signature_files.h"
#include "ses_signature.h"
#include "sm2.h"

#include <algorithm>

namespace chopmark::eseal {
namespace {

constexpr char kProvider[] = "chopmark";

// Empty when the signer's certificate is valid at now, otherwise why not.
QString certificateProblem(const QByteArray& certificate, const QDateTime& now)
{
    const ses::Validity validity = ses::certificateValidity(certificate);
    // An invalid start date stands for a certificate that could not be read, so it is tested
    // before the comparisons. Both ends of the period count as valid.
    if (!validity.notBefore.isValid())
        return QStringLiteral("签名证书无法读取");
    if (now < validity.notBefore)
        return QStringLiteral("签名证书“%1”尚未生效（自 %2 起有效）")
            .arg(sign::commonName(certificate), shownTime(validity.notBefore));
    if (now > validity.notAfter)
        return QStringLiteral("签名证书“%1”已过期（有效期至 %2）")
            .arg(sign::commonName(certificate), shownTime(validity.notAfter));
    return {};
}

} // namespace

OfdSignResult signOfd(const OfdSignRequest& request, sign::SigningKey& key, const QString& shownName)
{
    OfdSignResult result;
    // Warnings gathered so far are dropped, because they speak of a signature that was not made.
    const auto refused = [&](const QString& why) {
        result.error = why;
        result.warnings.clear();
        return result;
    };
    const ses::SealRead read = ses::readSeal(request.eseal);
    if (!read.seal)
        return refused(QStringLiteral("电子印章无法读取：%1").arg(read.error));
    const ses::Seal& seal = *read.seal;
    if (const QString problem = makerSignatureProblem(seal); !problem.isEmpty())
        return refused(QStringLiteral("电子印章“%1”的制章者签名无效：%2").arg(seal.name, problem));
    if (key.algorithm() != sign::KeyAlgorithm::Sm2)
        return refused(QStringLiteral("签名密钥不是 SM2 密钥：OFD 签章须用 SM2 密钥"));
    const QByteArray certificate = key.certificate();
    // The certificate must equal one of the seal's owner certificates byte for byte; a seal that
    // lists no certificates is therefore refused as well.
    if (std::find(seal.ownerCertificates.begin(), seal.ownerCertificates.end(), certificate)
        == seal.ownerCertificates.end())
        return refused(
            QStringLiteral("签名证书“%1”不是电子印章“%2”的所有者").arg(sign::commonName(certificate), seal.name));
    // Cut to whole seconds in UTC: 10:15:30.750 becomes 10:15:30. The validity checks, the draft
    // and the signed structure all use this one value, so the times they state agree.
    const QDateTime now = request.now.toUTC().addMSecs(-request.now.time().msec());
    // Both problems are worked out before the loop starts, the certificate's first. Without
    // allowExpired the first one found refuses; with it, each becomes a warning, so there may be
    // two.
    for (const QString& problem : { certificateProblem(certificate, now), [&] {
                                       const QString why = validityProblem(seal, now);
                                       return why.isEmpty() ? why
                                                            : QStringLiteral("电子印章“%1”%2").arg(seal.name, why);
                                   }() }) {
        if (problem.isEmpty())
            continue;
        if (!request.allowExpired)
            return refused(problem + QStringLiteral("；确要签章请加 --allow-expired"));
        result.warnings << problem + QStringLiteral("，仍按 --allow-expired 签章");
    }
    // The picture's size becomes the seal's box on the page, so a zero or negative side would
    // leave nothing to show.
    if (seal.picture.widthMm <= 0 || seal.picture.heightMm <= 0)
        return refused(QStringLiteral("电子印章“%1”的图片没有大小").arg(seal.name));

    OpenedOfd opened = openOfd(request.place.document, shownName);
    if (!opened.ok())
        return refused(opened.error);
    const QSizeF size(seal.picture.widthMm, seal.picture.heightMm);
    const OfdPlacements placed = placeOnOfd(opened.document, request.place, size);
    if (!placed.error.isEmpty())
        return refused(placed.error);

    ofd::SignatureDraft draft;
    draft.providerName = QString::fromLatin1(kProvider);
    draft.providerVersion = QStringLiteral(CHOPMARK_VERSION);
    draft.time = now;
    for (const OfdPlacement& placement : placed.placements)
        draft.stamps.push_back({ placement.pageIndex, placement.sealMm, placement.sliceMm });
    // Signature.xml must be final here: its digest is signed below, and a later change to it would
    // break the signature.
    const ofd::PreparedSignature prepared = ofd::prepareSignature(*opened.package, opened.document, draft, shownName);
    if (!prepared.error.isEmpty())
        return refused(prepared.error);

    // The signed structure ties together the seal, the time, the digest of Signature.xml and its
    // path. The path gets a leading slash, as it is written from the package's root; verifyOfd
    // resolves it before comparing.
    const QByteArray tbs = ses::encodeTbsSign(
        seal.der, now, ses::sm3(prepared.signatureXml), QLatin1Char('/') + prepared.signatureXmlPath);
    const sign::SigningKey::Signature signature = key.sign(tbs);
    if (signature.value.isEmpty())
        return refused(signature.error);
    // The signed value can only be added now, as it holds the signature over a digest of
    // Signature.xml.
    opened.package->put(prepared.signedValuePath, ses::encodeSesSignature(tbs, certificate, signature.value));
    result.ofd = opened.package->write();
    if (result.ofd.isEmpty())
        return refused(QStringLiteral("OFD 文档“%1”无法写成 zip 包").arg(shownName));
    return result;
}

} // namespace chopmark::eseal
