/*
 * Splits DER bytes into elements and decodes the contents of the simple types. Reader moves a
 * cursor, at_, over its bytes: next checks the tag, the form of the length and the bounds in turn,
 * and steps forward only when the whole element fits. The first error stays in error_ and stops
 * the later reads of that Reader. Nested structures are read by building another Reader on a Tlv's
 * content. The decoding functions keep no state and return nothing for a content they refuse.
 */
#include "der_reader.h"

#include <QDate>
#include <QStringDecoder>
#include <QStringList>
#include <QTime>

#include <limits>

namespace chopmark::ses::der {
namespace {

// A seal's picture is the largest thing these structures carry; nothing
// honest comes near this, and a length beyond it is refused before any
// arithmetic is done with it.
constexpr qsizetype kMaxLength = 64 * 1024 * 1024;
// Four length bytes already exceed the cap above.
constexpr int kMaxLengthBytes = 4;
// An object identifier this long is not one anybody assigned.
constexpr qsizetype kMaxOidBytes = 64;

QString tagName(unsigned char tag)
{
    switch (tag) {
    case kBoolean:
        return QStringLiteral("BOOLEAN");
    case kInteger:
        return QStringLiteral("INTEGER");
    case kBitString:
        return QStringLiteral("BIT STRING");
    case kOctetString:
        return QStringLiteral("OCTET STRING");
    case kOid:
        return QStringLiteral("OBJECT IDENTIFIER");
    case kUtf8String:
        return QStringLiteral("UTF8String");
    case kIa5String:
        return QStringLiteral("IA5String");
    case kUtcTime:
        return QStringLiteral("UTCTime");
    case kGeneralizedTime:
        return QStringLiteral("GeneralizedTime");
    case kSequence:
        return QStringLiteral("SEQUENCE");
    default:
        // The top bits 10 mark a context-specific tag and the low five hold its number: 0x81 and
        // 0xa1 both show as [1].
        if ((tag & 0xc0) == 0x80)
            return QStringLiteral("[%1]").arg(tag & 0x1f);
        return QStringLiteral("标记 0x%1").arg(tag, 2, 16, QLatin1Char('0'));
    }
}

// True for an empty view as well, so callers check the size themselves. The test is needed before
// toInt, which would also take a sign.
bool allDigits(QStringView text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

Reader::Reader(QByteArray bytes)
    : bytes_(std::move(bytes))
{
}

bool Reader::atEnd() const
{
    return at_ >= bytes_.size();
}

std::optional<unsigned char> Reader::peekTag() const
{
    if (atEnd() || failed())
        return std::nullopt;
    return static_cast<unsigned char>(bytes_[at_]);
}

void Reader::fail(const QString& why)
{
    if (error_.isEmpty())
        error_ = why;
}

std::optional<Tlv> Reader::next(unsigned char tag)
{
    // peekTag gives nothing both at the end and after an error, so failed() is asked before a
    // missing tag is read as the end of the data.
    const std::optional<unsigned char> found = peekTag();
    if (failed())
        return std::nullopt;
    if (!found) {
        fail(QStringLiteral("数据在第 %1 字节处结束，缺少 %2").arg(at_).arg(tagName(tag)));
        return std::nullopt;
    }
    if (*found != tag) {
        fail(QStringLiteral("第 %1 字节处应为 %2，实为 %3").arg(at_).arg(tagName(tag), tagName(*found)));
        return std::nullopt;
    }
    // peekTag has not moved the cursor, so the call reads the same element from its tag on.
    return next();
}

std::optional<Tlv> Reader::next()
{
    if (failed())
        return std::nullopt;
    const qsizetype start = at_;
    const qsizetype size = bytes_.size();
    if (start >= size) {
        fail(QStringLiteral("数据在第 %1 字节处结束，缺少下一项").arg(start));
        return std::nullopt;
    }
    const auto tag = static_cast<unsigned char>(bytes_[start]);
    // Low five bits all set mean that the tag number continues in further bytes, which Tlv's
    // single tag byte cannot hold.
    if ((tag & 0x1f) == 0x1f) {
        fail(QStringLiteral("第 %1 字节处是多字节标记，这里不会有").arg(start));
        return std::nullopt;
    }
    qsizetype at = start + 1;
    if (at >= size) {
        fail(QStringLiteral("第 %1 字节处的 %2 缺少长度").arg(start).arg(tagName(tag)));
        return std::nullopt;
    }
    const auto first = static_cast<unsigned char>(bytes_[at++]);
    qsizetype length = 0;
    if (first < 0x80) {
        length = first;
    } else if (first == 0x80) {
        fail(QStringLiteral("第 %1 字节处的 %2 用了不定长度，DER 不允许").arg(start).arg(tagName(tag)));
        return std::nullopt;
    } else {
        // In the long form the low seven bits say how many length bytes follow: 0x82 0x01 0x2c has
        // two of them and means 300.
        const int count = first & 0x7f;
        if (count > kMaxLengthBytes) {
            fail(QStringLiteral("第 %1 字节处的 %2 长度超出上限").arg(start).arg(tagName(tag)));
            return std::nullopt;
        }
        if (size - at < count) {
            fail(QStringLiteral("第 %1 字节处的 %2 的长度超出数据末尾").arg(start).arg(tagName(tag)));
            return std::nullopt;
        }
        for (int i = 0; i < count; ++i)
            length = (length << 8) | static_cast<unsigned char>(bytes_[at++]);
        // The shortest form: no leading zero byte, and the long form only
        // where the short one cannot say it.
        const bool shortest = static_cast<unsigned char>(bytes_[start + 2]) != 0 && length >= 0x80;
        // start + 2 is the first of the long form's length bytes. 0x81 0x80 passes as 128; 0x81
        // 0x05 fails because one byte could say 5, and 0x82 0x00 0x90 fails for its leading zero.
        if (!shortest) {
            fail(QStringLiteral("第 %1 字节处的 %2 的长度不是最短形式").arg(start).arg(tagName(tag)));
            return std::nullopt;
        }
        if (length > kMaxLength) {
            fail(QStringLiteral("第 %1 字节处的 %2 长度超出上限").arg(start).arg(tagName(tag)));
            return std::nullopt;
        }
    }
    // Compared with what is left instead of adding length to at, so no sum can overflow. An
    // element that ends on the last byte passes.
    if (size - at < length) {
        fail(QStringLiteral("第 %1 字节处的 %2 的长度超出数据末尾").arg(start).arg(tagName(tag)));
        return std::nullopt;
    }
    Tlv tlv;
    tlv.tag = tag;
    tlv.content = bytes_.mid(at, length);
    // Includes the header, so a caller can store the element or embed it again without encoding it
    // anew.
    tlv.whole = bytes_.mid(start, at + length - start);
    // The only place where the cursor moves; after a failure it still points at the element that
    // caused it.
    at_ = at + length;
    return tlv;
}

std::optional<std::int64_t> integerValue(const QByteArray& content)
{
    if (content.isEmpty() || content.size() > 8)
        return std::nullopt;
    const auto first = static_cast<unsigned char>(content[0]);
    if (content.size() > 1) {
        const auto second = static_cast<unsigned char>(content[1]);
        // A leading byte that only repeats the sign is not DER.
        if ((first == 0x00 && second < 0x80) || (first == 0xff && second >= 0x80))
            return std::nullopt;
    }
    // Built unsigned and sign-extended, so that no step overflows.
    std::uint64_t value = (first & 0x80) != 0 ? std::numeric_limits<std::uint64_t>::max() : 0;
    // The starting value supplies the sign bits above the content. 0xff 0x7f starts from all ones
    // and ends as -129; 0x00 0x80 starts from zero and ends as 128.
    for (const char byte : content)
        value = (value << 8) | static_cast<unsigned char>(byte);
    return static_cast<std::int64_t>(value);
}

std::optional<QByteArray> bitStringBytes(const QByteArray& content)
{
    // The first byte counts the unused bits and must be zero. If it stands alone the result is an
    // empty array, which Parts::bits refuses.
    if (content.isEmpty() || content[0] != '\0')
        return std::nullopt;
    return content.mid(1);
}

std::optional<QString> oidText(const QByteArray& content)
{
    if (content.isEmpty() || content.size() > kMaxOidBytes)
        return std::nullopt;
    // The last byte of every arc has its top bit clear.
    if ((static_cast<unsigned char>(content.back()) & 0x80) != 0)
        return std::nullopt;
    QStringList arcs;
    std::uint64_t arc = 0;
    bool startOfArc = true;
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        // A first byte of 0x80 would be a leading zero.
        if (startOfArc && byte == 0x80)
            return std::nullopt;
        // Tested before the shift, which would otherwise push the top bits out and yield a wrong
        // but plausible number.
        if (arc > (std::numeric_limits<std::uint64_t>::max() >> 7))
            return std::nullopt;
        arc = (arc << 7) | (byte & 0x7f);
        startOfArc = (byte & 0x80) == 0;
        if (!startOfArc)
            continue;
        if (arcs.isEmpty()) {
            // The first number packs two arcs as 40 times the top one plus the second. 42 gives
            // 1.2; 1079 gives 2.999, since only under top arc 2 may the second exceed 39.
            const std::uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
            arcs << QString::number(top) << QString::number(arc - top * 40);
        } else {
            arcs << QString::number(arc);
        }
        arc = 0;
    }
    return arcs.join(QLatin1Char('.'));
}

std::optional<QString> ia5Text(const QByteArray& content)
{
    for (const char c : content) {
        if ((static_cast<unsigned char>(c) & 0x80) != 0)
            return std::nullopt;
    }
    return QString::fromLatin1(content);
}

std::optional<QString> utf8Text(const QByteArray& content)
{
    // A byte order mark is kept as a character: what was read is what is shown.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(content);
    // Meaningful only after the line above, because the decoding takes place when the result is
    // turned into a QString.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QDateTime> timeValue(unsigned char tag, const QByteArray& content)
{
    const auto text = ia5Text(content);
    if (!text || !text->endsWith(QLatin1Char('Z')))
        return std::nullopt;
    const QStringView body = QStringView(*text).chopped(1);
    int year = 0;
    // Both forms are reduced to a year and a rest that starts with the ten digits MMDDHHMMSS: the
    // UTCTime 240229120000Z gives 2024 and 0229120000.
    QStringView rest;
    if (tag == kUtcTime) {
        if (body.size() != 12 || !allDigits(body))
            return std::nullopt;
        year = body.left(2).toInt();
        // The window every X.509 reader uses.
        year += year < 50 ? 2000 : 1900;
        rest = body.mid(2);
    } else if (tag == kGeneralizedTime) {
        if (body.size() < 14 || !allDigits(body.left(14)))
            return std::nullopt;
        year = body.left(4).toInt();
        rest = body.mid(4);
    } else {
        return std::nullopt;
    }
    int milliseconds = 0;
    // Always empty for UTCTime, whose twelve digits are used up by then.
    const QStringView fraction = rest.mid(10);
    if (!fraction.isEmpty()) {
        // Only GeneralizedTime has fractions; at least one digit, at most a
        // nanosecond's.
        if (tag != kGeneralizedTime || fraction.size() < 2 || fraction.size() > 10 || fraction[0] != QLatin1Char('.')
            || !allDigits(fraction.mid(1)))
            return std::nullopt;
        // Padded and then cut to three digits, so .5 becomes 500 milliseconds and .1234 becomes
        // 123; finer digits are dropped, not rounded.
        milliseconds = (fraction.mid(1).toString() + QStringLiteral("00")).left(3).toInt();
    }
    const QDate date(year, rest.mid(0, 2).toInt(), rest.mid(2, 2).toInt());
    const QTime time(rest.mid(4, 2).toInt(), rest.mid(6, 2).toInt(), rest.mid(8, 2).toInt(), milliseconds);
    // Digits alone do not make a date: 30 February, hour 24 and second 60 are refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace chopmark::ses::der
