/*
 * Turns OpenSSL certificates, times and strings into Qt values, and recognises keys on the SM2
 * curve. Failed conversions come back as an empty value (null pointer, empty bytes, invalid date,
 * null string), so callers test the result. Buffers OpenSSL allocates are copied and freed here.
 * asSm2Key relies on isSm2Key and hands back a reference of its own, leaving the caller's key as
 * it was.
 */
#include "ossl_util.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <QDate>
#include <QTime>

#include <ctime>

namespace chopmark::sign {

X509Ptr certificateFromDer(const QByteArray& der)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &bytes, der.size()));
}

QByteArray certificateToDer(const X509* certificate)
{
    // A null output pointer makes i2d_X509 allocate the buffer itself, which is why it is released
    // with OPENSSL_free after the copy.
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate, &bytes);
    if (length <= 0)
        return {};
    QByteArray der(reinterpret_cast<const char*>(bytes), length);
    OPENSSL_free(bytes);
    return der;
}

QDateTime utcOf(const ASN1_TIME* time)
{
    std::tm parts {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    // std::tm counts years from 1900 and months from 0: March 2025 arrives as 125 and 2.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
        QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

QString textOf(const ASN1_STRING* string)
{
    unsigned char* utf8 = nullptr;
    // Only a negative length is a failure; an empty string has length 0 and its buffer still has
    // to be freed.
    const int length = string != nullptr ? ASN1_STRING_to_UTF8(&utf8, string) : -1;
    if (length < 0)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

bool isSm2Key(const EVP_PKEY* key)
{
    if (key == nullptr)
        return false;
    if (EVP_PKEY_is_a(key, "SM2") == 1)
        return true;
    if (EVP_PKEY_is_a(key, "EC") != 1)
        return false;
    char group[64] = {};
    std::size_t length = 0;
    return EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) == 1
        && QByteArray(group, static_cast<qsizetype>(length)).compare("SM2", Qt::CaseInsensitive) == 0;
}

PkeyPtr asSm2Key(EVP_PKEY* key, OSSL_LIB_CTX* context)
{
    if (!isSm2Key(key))
        return nullptr;
    // A key of OpenSSL's providers named SM2 signs as SM2; a legacy EC key
    // on the SM2 curve answers to the name too but would sign as ECDSA.
    if (EVP_PKEY_is_a(key, "SM2") == 1 && EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) {
        // The extra reference lets the returned pointer free the key without taking it from the
        // caller.
        if (EVP_PKEY_up_ref(key) != 1)
            return nullptr;
        return PkeyPtr(key);
    }
    BIGNUM* secret = nullptr;
    // Only the presence of a private value matters here, so the number itself is wiped and freed
    // at once. The answer decides whether a key pair or just a public key is copied.
    const bool hasPrivate = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &secret) == 1;
    BN_clear_free(secret);
    OSSL_PARAM* values = nullptr;
    if (EVP_PKEY_todata(key, hasPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, &values) != 1)
        return nullptr;
    const OsslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free> maker(EVP_PKEY_CTX_new_from_name(context, "SM2", nullptr));
    EVP_PKEY* converted = nullptr;
    // A failure does not return early: the exported values below must still be wiped and freed,
    // and the result is then null.
    if (maker == nullptr || EVP_PKEY_fromdata_init(maker.get()) != 1
        || EVP_PKEY_fromdata(maker.get(), &converted, hasPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, values) != 1)
        converted = nullptr;
    // They may hold the private key.
    for (OSSL_PARAM* value = values; value->key != nullptr; ++value) {
        if (value->data != nullptr)
            OPENSSL_cleanse(value->data, value->data_size);
    }
    OSSL_PARAM_free(values);
    return PkeyPtr(converted);
}

} // namespace chopmark::sign
