#pragma once

#include "der_reader.h"
#include "der_writer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The few universal types the seal structures write beyond what the CMS
// writer of sign/ already knows.
namespace chopmark::ses::detail {

// Nothing when the text is not ASCII.
[[nodiscard]] std::optional<QByteArray> ia5String(const QString& text);
[[nodiscard]] QByteArray utf8String(const QString& text);
[[nodiscard]] QByteArray bitString(const QByteArray& bytes);
// "YYYYMMDDHHMMSSZ" in UTC, the fraction of a second left out; nothing for
// an invalid time or a year that four digits cannot hold.
[[nodiscard]] std::optional<QByteArray> generalizedTime(const QDateTime& time);

} // namespace chopmark::ses::detail
