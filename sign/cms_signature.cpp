/*
 * Writes a detached CMS signature piece by piece in DER. The digest and the certificate's hash,
 * issuer and serial go into signed attributes, the key signs those attributes, and the signature
 * value joins them in the SignerInfo, which is then wrapped with the certificates. The order
 * follows the data: a time-stamp can be asked for only once the signature value exists. Each
 * failure returns at once with an empty der and a message, so no half-built signature gets out.
 */
#include "cms_signature.h"

#include "der_writer.h"
#include "ossl_util.h"

#include <openssl/err.h>
#include <openssl/sha.h>

#include <algorithm>

namespace chopmark::sign {
namespace {

constexpr std::string_view kSignedData = "1.2.840.113549.1.7.2";
constexpr std::string_view kData = "1.2.840.113549.1.7.1";
constexpr std::string_view kSha256 = "2.16.840.1.101.3.4.2.1";
constexpr std::string_view kSha256WithRsa = "1.2.840.113549.1.1.11";
constexpr std::string_view kEcdsaWithSha256 = "1.2.840.10045.4.3.2";
constexpr std::string_view kContentType = "1.2.840.113549.1.9.3";
constexpr std::string_view kMessageDigest = "1.2.840.113549.1.9.4";
constexpr std::string_view kSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
constexpr std::string_view kSignatureTimeStamp = "1.2.840.113549.1.9.16.2.14";

// In bytes. The caller's digest is checked against it and the buffer for the certificate's hash is
// sized by it.
constexpr int kSha256Length = 32;
// The directoryName choice of GeneralName, [4]; explicit, as Name is a CHOICE.
constexpr int kDirectoryName = 4;

// With a null output pointer, OpenSSL's i2d functions allocate the buffer themselves, so bytes
// must start null and be given back with OPENSSL_free once copied. Empty on failure.
template<typename T, int (*Encode)(const T*, unsigned char**)> QByteArray derOf(const T* object)
{
    unsigned char* bytes = nullptr;
    const int length = Encode(object, &bytes);
    if (length <= 0)
        return {};
    QByteArray der(reinterpret_cast<const char*>(bytes), length);
    OPENSSL_free(bytes);
    return der;
}

// An Attribute holds a SET of values even when, as here, there is just one.
QByteArray attribute(std::string_view type, const QByteArray& value)
{
    return der::sequence({ der::oid(type), der::setOf({ value }) });
}

// SHA-256 being the default hash of ESSCertIDv2, DER leaves it out.
QByteArray signingCertificateV2(const QByteArray& certificate, const QByteArray& issuer, const QByteArray& serial)
{
    QByteArray hash(kSha256Length, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(certificate.constData()),
        static_cast<std::size_t>(certificate.size()), reinterpret_cast<unsigned char*>(hash.data()));
    // GeneralNames is a list, here of one name: the whole issuer encoding under tag 0xa4.
    const QByteArray generalNames = der::sequence({ der::tlv(der::context(kDirectoryName), issuer) });
    const QByteArray issuerSerial = der::sequence({ generalNames, serial });
    const QByteArray essCertIdV2 = der::sequence({ der::octetString(hash), issuerSerial });
    // The inner sequence is the list of certificate IDs, the outer one the SigningCertificateV2
    // that holds the list.
    return der::sequence({ der::sequence({ essCertIdV2 }) });
}

} // namespace

CmsSignature buildCadesSignature(const QByteArray& sha256Digest, SigningKey& key, const TimestampFetcher& timestamp)
{
    // The digest goes into messageDigest as it is, so one of another length would be mislabelled
    // as SHA-256.
    if (sha256Digest.size() != kSha256Length)
        return { {}, QStringLiteral("文档摘要不是 SHA-256 摘要，无法签名") };
    // CMS as PDF readers check it has no SM2: refused before the key is
    // used, rather than a signature no reader accepts.
    if (key.algorithm() == KeyAlgorithm::Sm2)
        return { {},
            QStringLiteral("证书“%1”的私钥是 SM2 密钥，不能用于 PDF 签名（只能用 RSA 或 EC 密钥）")
                .arg(commonName(key.certificate())) };
    const QByteArray certificateDer = key.certificate();
    const X509Ptr certificate = certificateFromDer(certificateDer);
    if (certificate == nullptr) {
        // OpenSSL queues errors per thread; left there, this one could be taken for the failure of
        // a later call.
        ERR_clear_error();
        return { {}, QStringLiteral("签名用的证书无法解读") };
    }
    // Issuer and serial are used twice, in the signing-certificate attribute and in the signer
    // identifier, and both must name the same certificate.
    const QByteArray issuer = derOf<X509_NAME, i2d_X509_NAME>(X509_get_issuer_name(certificate.get()));
    const QByteArray serial = derOf<ASN1_INTEGER, i2d_ASN1_INTEGER>(X509_get0_serialNumber(certificate.get()));
    if (issuer.isEmpty() || serial.isEmpty()) {
        ERR_clear_error();
        return { {}, QStringLiteral("签名用的证书无法解读") };
    }

    const QByteArray sha256 = der::sequence({ der::oid(kSha256) });
    // What the key signs is the DER of the attributes as a SET; the
    // SignerInfo carries the same bytes under the [0] tag.
    const std::vector<QByteArray> signedAttributes {
        attribute(kContentType, der::oid(kData)),
        attribute(kMessageDigest, der::octetString(sha256Digest)),
        attribute(kSigningCertificateV2, signingCertificateV2(certificateDer, issuer, serial)),
    };
    // setOf sorts its own copy, so this call and the one for the SignerInfo give the same content
    // in the same order. Only the first byte differs: 0x31 here, 0xa0 there.
    const SigningKey::Signature signature = key.sign(der::setOf(signedAttributes));
    if (signature.value.isEmpty())
        return { {}, signature.error.isEmpty() ? QStringLiteral("用私钥签名失败") : signature.error };

    // Rsa or Ec: Sm2 was refused above.
    const QByteArray signatureAlgorithm = key.algorithm() == KeyAlgorithm::Rsa
        ? der::sequence({ der::oid(kSha256WithRsa), der::null() })
        : der::sequence({ der::oid(kEcdsaWithSha256) });
    // The order is that of the CMS structure and sequence keeps it. Version 1 goes with a signer
    // named by issuer and serial.
    std::vector<QByteArray> signerInfo {
        der::integer(1),
        der::sequence({ issuer, serial }),
        sha256,
        der::setOf(signedAttributes, der::context(0)),
        signatureAlgorithm,
        der::octetString(signature.value),
    };
    // An empty fetcher counts as false and skips this step.
    if (timestamp) {
        const TimestampToken token = timestamp(signature.value);
        if (token.token.isEmpty())
            return { {}, token.error.isEmpty() ? QStringLiteral("没有取得时间戳") : token.error };
        // Unsigned attributes come last in a SignerInfo. The signature does not cover them, so
        // adding the token leaves it valid.
        signerInfo.push_back(der::setOf({ attribute(kSignatureTimeStamp, token.token) }, der::context(1)));
    }

    // A chain that repeats the signer's certificate, or one of its own, adds it once. The order
    // here does not last, as setOf sorts the set.
    std::vector<QByteArray> certificates { certificateDer };
    for (const QByteArray& issuerCertificate : key.chain()) {
        if (std::find(certificates.begin(), certificates.end(), issuerCertificate) == certificates.end())
            certificates.push_back(issuerCertificate);
    }
    // The content info names the data type but carries no content, which is what makes the
    // signature detached.
    const QByteArray signedData = der::sequence({
        der::integer(1),
        der::setOf({ sha256 }),
        der::sequence({ der::oid(kData) }),
        der::setOf(certificates, der::context(0)),
        der::setOf({ der::sequence(signerInfo) }),
    });
    return { der::sequence({ der::oid(kSignedData), der::tlv(der::context(0), signedData) }), {} };
}

} // namespace chopmark::sign
