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

} // namespace chopmark::sign
