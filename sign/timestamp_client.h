#pragma once

#include "cms_signature.h"

#include <QByteArray>
#include <QString>

namespace chopmark::sign {

// Asks the time-stamp authority at url (http or https) for an RFC 3161
// token over data (SHA-256 imprint, a random nonce, the TSA's certificate
// asked for), and checks the answer: granted, the same imprint and nonce,
// a token that parses. Refused in Chinese naming the address: another
// scheme, no answer within 30 s, an HTTP error, a rejection by the TSA (its
// status and text), an answer over 1 MiB or one that is not a time-stamp
// response.
[[nodiscard]] TimestampToken requestTimestamp(const QString& url, const QByteArray& data);

} // namespace chopmark::sign
