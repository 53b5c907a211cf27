#pragma once

#include "ses_seal.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The electronic signature (SES_Signature) of GB/T 38540 that an OFD
// signature's SignedValue.dat holds: version 4 read and written, version 1
// read.
namespace chopmark::ses {

struct SesSignature {
    int version = 4;
    Seal seal; // the electronic seal inside, parsed
    QDateTime time; // timeInfo, UTC (version 1: its text read as a time when it is one)
    QByteArray dataHash; // SM3 of Signature.xml
    QString propertyInfo; // the path of Signature.xml as written
    QByteArray signerCertificate; // DER
    QString signatureAlgorithm; // dotted
    QByteArray signature; // DER SEQUENCE { r, s }
    QByteArray tbsDer; // TBS_Sign exactly as read or encoded: what the signer signed
    QByteArray timeStamp; // the [0] time-stamp token's bytes, when present
};

struct SignatureRead {
    std::optional<SesSignature> signature;
    QString error;
};

[[nodiscard]] SignatureRead readSesSignature(const QByteArray& der);

// TBS_Sign (version 4) over the seal as its DER stands.
[[nodiscard]] QByteArray encodeTbsSign(
    const QByteArray& sealDer, const QDateTime& time, const QByteArray& dataHash, const QString& propertyInfo);

// The whole SES_Signature (version 4).
[[nodiscard]] QByteArray encodeSesSignature(
    const QByteArray& tbsDer, const QByteArray& signerCertificate, const QByteArray& signature);

} // namespace chopmark::ses
