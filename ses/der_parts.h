#pragma once

#include "der_reader.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// Reading the named parts of a seal structure one after another: the first
// fault is kept with the name of the part it was found in, and every later
// read gives nothing, so that a parser can read straight on and check once.
namespace chopmark::ses::detail {

class Parts {
public:
    [[nodiscard]] bool failed() const { return !part_.isEmpty(); }
    [[nodiscard]] const QString& part() const { return part_; }
    [[nodiscard]] const QString& why() const { return why_; }
    void fail(const QString& part, const QString& why);

    std::optional<der::Tlv> take(der::Reader& reader, unsigned char tag, const QString& part);
    // Nothing may follow the last part of a structure.
    bool ended(der::Reader& reader, const QString& part);

    std::optional<std::int64_t> integer(der::Reader& reader, const QString& part, std::int64_t low, std::int64_t high);
    std::optional<QString> ia5(der::Reader& reader, const QString& part, qsizetype maxLength);
    std::optional<QString> utf8(der::Reader& reader, const QString& part, qsizetype maxLength);
    std::optional<QByteArray> octets(der::Reader& reader, const QString& part);
    std::optional<QByteArray> bits(der::Reader& reader, const QString& part);
    std::optional<QString> oid(der::Reader& reader, const QString& part);
    // GeneralizedTime or UTCTime: writers of both versions use either.
    std::optional<QDateTime> time(der::Reader& reader, const QString& part);

private:
    QString part_;
    QString why_;
};

} // namespace chopmark::ses::detail
