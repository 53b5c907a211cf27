#include "sm2.h"

#include "ossl_util.h"
#include "signing_key.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>

namespace chopmark::ses {
namespace {

static_assert(sizeof kSm2UserId - 1 == sign::kSm2UserIdLength);

// The certificate read whole: bytes after it would be left unchecked.
sign::X509Ptr certificateOf(const QByteArray& der)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    sign::X509Ptr certificate(d2i_X509(nullptr, &bytes, der.size()));
    if (certificate != nullptr && bytes != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        certificate.reset();
    ERR_clear_error();
    return certificate;
}

} // namespace

QByteArray sm3(const QByteArray& data)
{
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const sign::MdPtr sm3(EVP_MD_fetch(nullptr, "SM3", nullptr));
    if (sm3 == nullptr
        || EVP_Digest(data.constData(), static_cast<std::size_t>(data.size()), hash, &size, sm3.get(), nullptr) != 1) {
        ERR_clear_error();
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(hash), static_cast<qsizetype>(size));
}

namespace {

// Some signers write the signature as the bare 32-byte r and s one after
// the other instead of the DER SEQUENCE GB/T 38540 asks for; the values are
// the same, so they are read as such.
QByteArray derSignature(const QByteArray& signature)
{
    if (signature.size() != 64 || signature.startsWith('\x30'))
        return signature;
    const auto integer = [](QByteArray value) {
        while (value.size() > 1 && value.at(0) == '\0' && !(static_cast<unsigned char>(value.at(1)) & 0x80))
            value.remove(0, 1);
        if (static_cast<unsigned char>(value.at(0)) & 0x80)
            value.prepend('\0');
        return QByteArray(1, '\x02') + QByteArray(1, static_cast<char>(value.size())) + value;
    };
    const QByteArray body = integer(signature.left(32)) + integer(signature.mid(32));
    return QByteArray(1, '\x30') + QByteArray(1, static_cast<char>(body.size())) + body;
}

} // namespace

QString sm2Verify(const QByteArray& certificate, const QByteArray& data, const QByteArray& rawSignature)
{
    const QByteArray signature = derSignature(rawSignature);
    const sign::X509Ptr parsed = certificateOf(certificate);
    if (parsed == nullptr)
        return QStringLiteral("证书无法解读");
    const sign::PkeyPtr key = sign::asSm2Key(X509_get0_pubkey(parsed.get()));
    if (key == nullptr) {
        ERR_clear_error();
        return QStringLiteral("证书“%1”的公钥不是 SM2 公钥").arg(sign::commonName(certificate));
    }
    const sign::MdCtxPtr context(EVP_MD_CTX_new());
    const sign::MdPtr sm3(EVP_MD_fetch(nullptr, "SM3", nullptr));
    EVP_PKEY_CTX* keyContext = nullptr;
    // The ID goes on the context that the initialisation hands back: given
    // to the _ex call as a parameter it is dropped without a word in 3.0.
    const bool ready = context != nullptr && sm3 != nullptr
        && EVP_DigestVerifyInit(context.get(), &keyContext, sm3.get(), nullptr, key.get()) == 1
        && EVP_PKEY_CTX_set1_id(keyContext, sign::kSm2UserId, sign::kSm2UserIdLength) == 1;
    if (!ready) {
        ERR_clear_error();
        return QStringLiteral("无法用 SM2 验证签名");
    }
    const int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
        static_cast<std::size_t>(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
        static_cast<std::size_t>(data.size()));
    ERR_clear_error();
    if (verified != 1)
        return QStringLiteral("签名与证书“%1”的公钥和所签的数据不符").arg(sign::commonName(certificate));
    return {};
}

bool isSm2Certificate(const QByteArray& certificate)
{
    const sign::X509Ptr parsed = certificateOf(certificate);
    const bool sm2 = parsed != nullptr && sign::isSm2Key(X509_get0_pubkey(parsed.get()));
    ERR_clear_error();
    return sm2;
}

Validity certificateValidity(const QByteArray& certificate)
{
    const sign::X509Ptr parsed = certificateOf(certificate);
    if (parsed == nullptr)
        return {};
    return { sign::utcOf(X509_get0_notBefore(parsed.get())), sign::utcOf(X509_get0_notAfter(parsed.get())) };
}

} // namespace chopmark::ses
