#pragma once

#include <QByteArray>
#include <QString>

namespace chopmark::sign {

// Downloads url (http or https only) with at most maxBytes of answer and a
// 30 s limit. Shared by the time-stamp and revocation clients.
struct HttpAnswer {
    QByteArray body;
    QString error; // Chinese, naming the address
};
[[nodiscard]] HttpAnswer httpGet(const QString& url, long long maxBytes);
[[nodiscard]] HttpAnswer httpPost(
    const QString& url, const QByteArray& body, const QByteArray& contentType, long long maxBytes);

} // namespace chopmark::sign
