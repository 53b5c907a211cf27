#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// SM2 signatures with SM3 and the user ID everyone uses, through OpenSSL 3.
namespace chopmark::ses {

inline constexpr char kSm2UserId[] = "1234567812345678";

[[nodiscard]] QByteArray sm3(const QByteArray& data);

// Whether signature (DER SEQUENCE { r, s }) is the SM2-with-SM3 signature
// of data by the key of the certificate (DER). Empty when it holds,
// otherwise why not in Chinese (not a certificate, not an SM2 key, the
// signature does not match).
[[nodiscard]] QString sm2Verify(const QByteArray& certificate, const QByteArray& data, const QByteArray& signature);

// Whether the certificate (DER) carries an SM2 public key.
[[nodiscard]] bool isSm2Certificate(const QByteArray& certificate);

// The certificate's validity period, UTC; invalid times when it is not a certificate.
struct Validity {
    QDateTime notBefore;
    QDateTime notAfter;
};
[[nodiscard]] Validity certificateValidity(const QByteArray& certificate);

} // namespace chopmark::ses
