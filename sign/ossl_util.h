#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace chopmark::sign {

// Every OpenSSL object we hold is owned by one of these, so that no early
// return can leak it.
template<auto Free> struct OsslFree {
    template<typename T> void operator()(T* object) const { Free(object); }
};
template<typename T, auto Free> using OsslPtr = std::unique_ptr<T, OsslFree<Free>>;

using BioPtr = OsslPtr<BIO, BIO_free>;
using CmsPtr = OsslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;
using MdCtxPtr = OsslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using MdPtr = OsslPtr<EVP_MD, EVP_MD_free>;
using PkeyPtr = OsslPtr<EVP_PKEY, EVP_PKEY_free>;
using TstInfoPtr = OsslPtr<TS_TST_INFO, TS_TST_INFO_free>;
using X509Ptr = OsslPtr<X509, X509_free>;

struct X509StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

[[nodiscard]] X509Ptr certificateFromDer(const QByteArray& der);
[[nodiscard]] QByteArray certificateToDer(const X509* certificate);
// UTC; invalid when the time cannot be read.
[[nodiscard]] QDateTime utcOf(const ASN1_TIME* time);
// The contents of a string type (UTF8String, BMPString, PrintableString, ...) as Unicode.
[[nodiscard]] QString textOf(const ASN1_STRING* string);

// The user ID of SM2 signatures that every Chinese signer and verifier
// uses; OpenSSL's default is none.
inline constexpr char kSm2UserId[] = "1234567812345678";
inline constexpr std::size_t kSm2UserIdLength = 16;
// Whether the key is on the SM2 curve, whatever type OpenSSL gave it.
[[nodiscard]] bool isSm2Key(const EVP_PKEY* key);
// The key as an SM2 key, so that signing and verifying with it do SM2
// rather than ECDSA: the key itself (one more reference) when it is one
// already, a copy of its values in an "SM2" key when it came as an EC key
// on the SM2 curve; nothing when it is not on that curve.
[[nodiscard]] PkeyPtr asSm2Key(EVP_PKEY* key, OSSL_LIB_CTX* context = nullptr);

} // namespace chopmark::sign
