#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace chopmark::sign {

// Sm2: a key on the SM2 curve, for the electronic seals of GB/T 38540; CMS
// and PDF signatures cannot carry it.
enum class KeyAlgorithm { Rsa, Ec, Sm2 };

// A private key that can sign, wherever it lives (a file, a token), with
// the certificate that belongs to it. The key itself never leaves it.
class SigningKey {
public:
    virtual ~SigningKey() = default;

    // The signer's certificate, DER.
    [[nodiscard]] virtual QByteArray certificate() const = 0;
    // The rest of the chain as it came with the key (issuer first, DER each);
    // may be empty.
    [[nodiscard]] virtual std::vector<QByteArray> chain() const = 0;
    [[nodiscard]] virtual KeyAlgorithm algorithm() const = 0;

    // Signs data with SHA-256: RSA PKCS#1 v1.5, or ECDSA as a DER
    // Ecdsa-Sig-Value, the form CMS carries. An SM2 key signs with SM3 and
    // the user ID "1234567812345678" instead, as DER SEQUENCE { r, s }.
    // Empty and a Chinese line in error on failure (a token pulled out, a
    // PIN that expired, an SM2 key on a token that cannot use it).
    struct Signature {
        QByteArray value;
        QString error;
    };
    [[nodiscard]] virtual Signature sign(const QByteArray& data) = 0;
};

struct KeyLoad {
    std::unique_ptr<SigningKey> key;
    QString error; // one Chinese line when key is empty
};

// A PKCS#12 file (.p12, .pfx), the legacy-encrypted ones (RC2-40, 3DES) of
// Windows and Java and of the SM2 keys Chinese CAs hand out included.
// Refused: a file that cannot be read, a wrong password, a file that is not
// PKCS#12, one without a private key, a key that does not belong to the
// certificate.
[[nodiscard]] KeyLoad loadPkcs12(const QString& file, const QByteArray& password);

// A PEM private key (encrypted or not) and a PEM chain whose first
// certificate is the signer's. Refused as loadPkcs12, and when the chain
// holds no certificate.
[[nodiscard]] KeyLoad loadPemKey(const QString& keyFile, const QString& chainFile, const QByteArray& password);

// Empty when the certificate (DER) is valid at now, otherwise why not, in
// Chinese, naming its common name and the date and pointing to
// --allow-expired.
[[nodiscard]] QString validityProblem(const QByteArray& certificateDer, const QDateTime& now);

// The certificate's subject common name (or the whole subject when it has
// none); empty when the bytes are not a certificate.
[[nodiscard]] QString commonName(const QByteArray& certificateDer);

} // namespace chopmark::sign
