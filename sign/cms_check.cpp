/*
 * Checks a CMS signature with one signer against data kept outside it, and reports on a time stamp
 * it may carry. checkCmsSignature fills a single CmsCheck through check, which parses, insists on
 * one signer, reads the signed attributes, verifies, and last reads the time stamp. Findings are
 * stored as they come, so fields can be filled although a later step fails; intact and
 * timestampValid are what say that a check passed. Trouble with the signature goes to problem,
 * trouble with the time stamp to timestampProblem.
 */
#include "cms_check.h"

#include "ossl_util.h"
#include "signing_key.h"

#include <openssl/err.h>
#include <openssl/objects.h>

namespace chopmark::sign {
namespace {

// The signer's certificate is looked at here, not trusted: chain_trust.h
// decides that.
constexpr unsigned kVerifyFlags = CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY;

CmsPtr cmsFrom(const unsigned char* bytes, long length)
{
    // d2i reads one object and stops: the zero padding after it stays unread.
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &bytes, length));
    // CMS also wraps encrypted and other content; the signer calls that follow need SignedData.
    if (cms != nullptr && OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        cms.reset();
    return cms;
}

// The BIO reads bytes in place without copying, so the array must outlive it.
BioPtr bioOver(const QByteArray& bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
}

std::vector<QByteArray> certificatesOf(STACK_OF(X509) * certificates)
{
    std::vector<QByteArray> ders;
    for (int i = 0; certificates != nullptr && i < sk_X509_num(certificates); ++i)
        ders.push_back(certificateToDer(sk_X509_value(certificates, i)));
    return ders;
}

// The only signer, with its certificate found among those given and those
// the CMS carries; nullptr when there is not exactly one signer.
CMS_SignerInfo* onlySigner(CMS_ContentInfo* cms, STACK_OF(X509) * extraCertificates, X509** certificate)
{
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1)
        return nullptr;
    // Ties the signer to its certificate, looking in extraCertificates first and then in the CMS.
    // Without this call the certificate fetched below would be null; it is also null when none
    // matches, though the signer is still returned. The pointer belongs to cms.
    CMS_set1_signers_certs(cms, extraCertificates, 0);
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
    CMS_SignerInfo_get0_algs(signer, nullptr, certificate, nullptr, nullptr);
    return signer;
}

QString digestName(const X509_ALGOR* algorithm)
{
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    switch (OBJ_obj2nid(object)) {
    case NID_md5:
        return QStringLiteral("MD5");
    case NID_sha1:
        return QStringLiteral("SHA-1");
    case NID_sha224:
        return QStringLiteral("SHA-224");
    case NID_sha256:
        return QStringLiteral("SHA-256");
    case NID_sha384:
        return QStringLiteral("SHA-384");
    case NID_sha512:
        return QStringLiteral("SHA-512");
    case NID_sm3:
        return QStringLiteral("SM3");
    default:
        break;
    }
    // An algorithm not named above shows as OpenSSL's name for it, or as the dotted OID when it
    // has none.
    char text[128] = {};
    OBJ_obj2txt(text, sizeof text, object, 0);
    return QString::fromLatin1(text);
}

QByteArray digestOf(const X509_ALGOR* algorithm, const unsigned char* data, int length)
{
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    // Goes from OID to short name to a provider's digest. An unknown or unavailable algorithm
    // gives an empty result, which the caller must not take for a digest.
    const char* name = OBJ_nid2sn(OBJ_obj2nid(object));
    const MdPtr md(name != nullptr ? EVP_MD_fetch(nullptr, name, nullptr) : nullptr);
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned size = 0;
    if (md == nullptr
        || EVP_Digest(data, static_cast<std::size_t>(length), reinterpret_cast<unsigned char*>(digest.data()), &size,
               md.get(), nullptr)
            != 1)
        return {};
    // From the 64-byte buffer down to the real length, 32 for SHA-256.
    digest.resize(size);
    return digest;
}

// CMS_verify names both failures alike; telling them apart tells the
// reader whether the document or the signature was changed.
QString whyNotIntact(CMS_SignerInfo* signer)
{
    // Without signed attributes the signature covers the document directly, so one text has to do
    // for both failures. With them it covers the attributes: if CMS_SignerInfo_verify accepts
    // those, the fault is put down to a message digest that differs from the document's.
    if (CMS_signed_get_attr_count(signer) <= 0)
        return QStringLiteral("签名与文档不符");
    if (CMS_SignerInfo_verify(signer) != 1)
        return QStringLiteral("签名值与证书不符");
    return QStringLiteral("签名的摘要与文档不符");
}

void readSignedAttributes(CMS_SignerInfo* signer, CmsCheck& check)
{
    check.hasSigningCertificateV2 = CMS_signed_get_attr_by_NID(signer, NID_id_smime_aa_signingCertificateV2, -1) >= 0;
    const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    // Stays true even when the value below is no readable time; signingTime is then left alone.
    check.hasSigningTime = index >= 0;
    if (!check.hasSigningTime)
        return;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
    if (value != nullptr && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME)) {
        const QDateTime time = utcOf(value->value.asn1_string);
        if (time.isValid())
            check.signingTime = time;
    }
}

// The TimeStampToken goes by the signature value: the TSA vouches that this
// signature existed at its time.
void readTimestamp(CMS_SignerInfo* signer, STACK_OF(X509) * signatureCertificates, CmsCheck& check)
{
    const int index = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
    if (index < 0)
        return;
    // Set before anything is parsed, so a broken token shows as present with a timestampProblem.
    check.hasTimestamp = true;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, index), 0);
    // For a SEQUENCE, ASN1_TYPE holds the complete encoding with tag and length, which is what
    // cmsFrom parses.
    const CmsPtr token = value != nullptr && value->type == V_ASN1_SEQUENCE
        ? cmsFrom(value->value.sequence->data, value->value.sequence->length)
        : nullptr;
    ASN1_OCTET_STRING** content = token != nullptr ? CMS_get0_content(token.get()) : nullptr;
    if (token == nullptr || OBJ_obj2nid(CMS_get0_eContentType(token.get())) != NID_id_smime_ct_TSTInfo
        || content == nullptr || *content == nullptr) {
        check.timestampProblem = QStringLiteral("时间戳无法解读");
        return;
    }
    const X509StackPtr tokenCertificates(CMS_get1_certs(token.get()));
    check.tsaCertificates = certificatesOf(tokenCertificates.get());
    // Some signers put the TSA's certificate with their own.
    X509* tsa = nullptr;
    if (onlySigner(token.get(), signatureCertificates, &tsa) == nullptr) {
        check.timestampProblem = QStringLiteral("时间戳无法解读");
        return;
    }
    if (tsa != nullptr)
        check.tsaCertificate = certificateToDer(tsa);

    // d2i moves the pointer it is given, hence a copy.
    const unsigned char* tstBytes = (*content)->data;
    const TstInfoPtr info(d2i_TS_TST_INFO(nullptr, &tstBytes, (*content)->length));
    if (info == nullptr) {
        check.timestampProblem = QStringLiteral("时间戳无法解读");
        return;
    }
    // Recorded before the token is verified: the time counts only once timestampValid is set.
    check.timestampTime = utcOf(TS_TST_INFO_get_time(info.get()));

    if (tsa == nullptr) {
        check.timestampProblem = QStringLiteral("时间戳中没有时间戳机构的证书");
        return;
    }
    const BioPtr tstOut(BIO_new(BIO_s_mem()));
    // No outside data is passed, as the token carries its TSTInfo itself.
    if (CMS_verify(token.get(), signatureCertificates, nullptr, nullptr, tstOut.get(), kVerifyFlags) != 1) {
        check.timestampProblem = QStringLiteral("时间戳的签名不成立");
        return;
    }
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const ASN1_OCTET_STRING* stamped = TS_MSG_IMPRINT_get_msg(imprint);
    const ASN1_OCTET_STRING* signatureValue = CMS_SignerInfo_get0_signature(signer);
    // The imprint is compared with a digest of the signature value, not of the document, made with
    // the algorithm the token names: for SHA-256, its 32 bytes must equal the SHA-256 of
    // signatureValue. An empty digest is refused first, or an empty imprint would match under an
    // unknown algorithm.
    const QByteArray expected
        = digestOf(TS_MSG_IMPRINT_get_algo(imprint), signatureValue->data, signatureValue->length);
    if (expected.isEmpty() || expected != QByteArray(reinterpret_cast<const char*>(stamped->data), stamped->length)) {
        check.timestampProblem = QStringLiteral("时间戳与签名不符");
        return;
    }
    check.timestampValid = true;
}

void check(const QByteArray& contents, const QByteArray& data, CmsCheck& check)
{
    const CmsPtr cms = cmsFrom(reinterpret_cast<const unsigned char*>(contents.constData()), contents.size());
    if (cms == nullptr) {
        check.problem = QStringLiteral("签名内容不是 CMS 签名");
        return;
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    const int signerCount = signers != nullptr ? sk_CMS_SignerInfo_num(signers) : 0;
    if (signerCount != 1) {
        check.problem = signerCount == 0
            ? QStringLiteral("签名中没有签名者")
            : QStringLiteral("签名中有 %1 个签名者，只能检查一个签名者的签名").arg(signerCount);
        return;
    }
    // From here on there is exactly one signer, so onlySigner below does not return null.
    check.parsed = true;

    const X509StackPtr certificates(CMS_get1_certs(cms.get()));
    check.certificates = certificatesOf(certificates.get());
    X509* certificate = nullptr;
    CMS_SignerInfo* signer = onlySigner(cms.get(), nullptr, &certificate);
    X509_ALGOR* digestAlgorithm = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digestAlgorithm, nullptr);
    check.digestAlgorithm = digestName(digestAlgorithm);
    // Done before verifying, so the attributes are reported even for a signature that fails.
    readSignedAttributes(signer, check);

    if (certificate == nullptr) {
        check.problem = QStringLiteral("签名中没有签名者的证书");
    } else {
        check.signerCertificate = certificateToDer(certificate);
        check.signerName = commonName(check.signerCertificate);
        const BioPtr content = bioOver(data);
        // data is the detached content; CMS_BINARY has it hashed as it stands, with no line-end
        // conversion.
        check.intact
            = content != nullptr && CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr, kVerifyFlags) == 1;
        if (!check.intact)
            check.problem = whyNotIntact(signer);
    }
    // Runs whether or not the signature held or its certificate was found.
    readTimestamp(signer, certificates.get(), check);
}

} // namespace

CmsCheck checkCmsSignature(const QByteArray& contents, const QByteArray& data)
{
    CmsCheck result;
    check(contents, data, result);
    // Whatever OpenSSL noted on the way is answered by the result.
    ERR_clear_error();
    return result;
}

} // namespace chopmark::sign
