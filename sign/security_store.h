#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace chopmark::sign {

// What goes into a Document Security Store for one signature.
struct ValidationData {
    QByteArray signatureContents; // the signature's /Contents as stored: its VRI key is their SHA-1
    std::vector<QByteArray> certificates; // DER
    std::vector<QByteArray> crls; // DER
    std::vector<QByteArray> ocspResponses; // DER
};

struct StoreResult {
    QByteArray pdf;
    QString error;
};

// Appends a revision with the document's DSS: the data merged into what
// the store already holds (each item once), and a VRI entry for the
// signature naming its own.
[[nodiscard]] StoreResult addValidationData(
    const QByteArray& pdf, const ValidationData& data, const QByteArray& password = {});

} // namespace chopmark::sign
