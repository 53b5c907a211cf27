#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace chopmark::sign {

// What a CMS signature (the bytes of a PDF signature's /Contents, zero
// padding and BER with indefinite lengths included) says of the data it signs.
struct CmsCheck {
    bool parsed = false; // the bytes are a CMS SignedData with one signer
    bool intact = false; // its digest matches the data and the signature value holds for its certificate
    QString problem; // why not intact, in Chinese
    QByteArray signerCertificate; // DER
    std::vector<QByteArray> certificates; // every certificate it carries, DER
    QString signerName; // the signer certificate's common name
    QString digestAlgorithm; // "SHA-256", "SHA-1", ...
    bool hasSigningCertificateV2 = false;
    bool hasSigningTime = false;
    std::optional<QDateTime> signingTime; // the CMS signing-time attribute, when present

    // The signature-time-stamp unsigned attribute, when present.
    bool hasTimestamp = false;
    bool timestampValid = false; // its signature holds and its imprint is the signature value's
    QString timestampProblem; // why not valid, in Chinese
    QDateTime timestampTime; // the TSA's genTime, UTC
    QByteArray tsaCertificate; // DER, when the token carries it
    std::vector<QByteArray> tsaCertificates; // every certificate the token carries
};

// Checks a detached CMS signature over data. Trust in the certificates is
// not decided here (chain_trust.h).
[[nodiscard]] CmsCheck checkCmsSignature(const QByteArray& contents, const QByteArray& data);

} // namespace chopmark::sign
