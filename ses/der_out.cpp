/*
 * Wraps text, bit strings and times as DER elements by passing their content bytes to the TLV
 * writer of sign/.
 */
#include "der_out.h"

namespace chopmark::ses::detail {

std::optional<QByteArray> ia5String(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    return sign::der::tlv(der::kIa5String, text.toLatin1());
}

QByteArray utf8String(const QString& text)
{
    return sign::der::tlv(der::kUtf8String, text.toUtf8());
}

QByteArray bitString(const QByteArray& bytes)
{
    // The leading zero is the count of unused bits, which der::bitStringBytes insists on when
    // reading.
    return sign::der::tlv(der::kBitString, QByteArray(1, '\0') + bytes);
}

std::optional<QByteArray> generalizedTime(const QDateTime& time)
{
    if (!time.isValid())
        return std::nullopt;
    // Converted before the year is tested, since the shift can change it: 00:30 on 1 January at
    // UTC+8 is 16:30 on 31 December.
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    if (date.year() < 1 || date.year() > 9999)
        return std::nullopt;
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    const QString text = QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + two(date.month())
        + two(date.day()) + two(clock.hour()) + two(clock.minute()) + two(clock.second()) + QLatin1Char('Z');
    return sign::der::tlv(der::kGeneralizedTime, text.toLatin1());
}

} // namespace chopmark::ses::detail
