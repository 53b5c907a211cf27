#pragma once

#include "signing_key.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace chopmark::sign {

// An RFC 3161 time-stamp token (a TimeStampToken: ContentInfo, DER) over
// some data, or why none came.
struct TimestampToken {
    QByteArray token;
    QString error; // one Chinese line when token is empty
};
// Asked for a token over the signature value once it is known.
using TimestampFetcher = std::function<TimestampToken(const QByteArray& signatureValue)>;

struct CmsSignature {
    QByteArray der; // ContentInfo of a detached CMS SignedData
    QString error; // one Chinese line when der is empty
};

// A detached CAdES signature as PAdES baseline wants it, over the document
// bytes whose SHA-256 digest is given: signed attributes contentType,
// messageDigest and signing-certificate-v2 and no signing time (the PDF's /M
// carries the claimed time), the signer's certificate and its chain in the
// certificate set. With a fetcher, the token it brings over the signature
// value goes in as the unsigned attribute signature-time-stamp (B-T); its
// failure fails the whole signature.
[[nodiscard]] CmsSignature buildCadesSignature(
    const QByteArray& sha256Digest, SigningKey& key, const TimestampFetcher& timestamp = {});

} // namespace chopmark::sign
