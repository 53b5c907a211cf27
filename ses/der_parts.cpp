/*
 * Puts part names and limits on top of the raw DER reader. A typed read takes one element through
 * take, decodes its content with a der:: function and then checks range, length or emptiness.
 * Faults end in fail, and once one is stored, later reads return nothing and leave their reader
 * where it stands.
 */
#include "der_parts.h"

namespace chopmark::ses::detail {
namespace {

// What was read, fit to be shown in a message whatever bytes it holds.
QString printable(const QByteArray& bytes)
{
    QString text;
    // Control characters and bytes from 0x7f up become question marks; where char is signed, those
    // from 0x80 up are negative and fail the first comparison.
    for (const char c : bytes)
        text += c >= 0x20 && c < 0x7f ? QLatin1Char(c) : QLatin1Char('?');
    return text;
}

} // namespace

void Parts::fail(const QString& part, const QString& why)
{
    // failed() goes by part_ alone, so part must not be empty: the fault would pass unnoticed and
    // the next one would overwrite it.
    if (failed())
        return;
    part_ = part;
    why_ = why;
}

std::optional<der::Tlv> Parts::take(der::Reader& reader, unsigned char tag, const QString& part)
{
    if (failed())
        return std::nullopt;
    std::optional<der::Tlv> tlv = reader.next(tag);
    if (!tlv)
        fail(part, reader.error());
    return tlv;
}

bool Parts::ended(der::Reader& reader, const QString& part)
{
    if (failed())
        return false;
    if (!reader.atEnd()) {
        fail(part, QStringLiteral("末尾有多余的数据"));
        return false;
    }
    return true;
}

std::optional<std::int64_t> Parts::integer(
    der::Reader& reader, const QString& part, std::int64_t low, std::int64_t high)
{
    const std::optional<der::Tlv> tlv = take(reader, der::kInteger, part);
    if (!tlv)
        return std::nullopt;
    const std::optional<std::int64_t> value = der::integerValue(tlv->content);
    if (!value) {
        fail(part, QStringLiteral("整数的编码不对或超出 63 位"));
        return std::nullopt;
    }
    // Both bounds are allowed values: with 1 to 4, a 4 passes and a 5 is refused.
    if (*value < low || *value > high) {
        fail(part, QStringLiteral("数值 %1 不在 %2 到 %3 之间").arg(*value).arg(low).arg(high));
        return std::nullopt;
    }
    return value;
}

std::optional<QString> Parts::ia5(der::Reader& reader, const QString& part, qsizetype maxLength)
{
    const std::optional<der::Tlv> tlv = take(reader, der::kIa5String, part);
    if (!tlv)
        return std::nullopt;
    std::optional<QString> text = der::ia5Text(tlv->content);
    if (!text) {
        fail(part, QStringLiteral("含有 ASCII 以外的字节"));
        return std::nullopt;
    }
    if (text->size() > maxLength) {
        fail(part, QStringLiteral("超过 %1 个字符").arg(maxLength));
        return std::nullopt;
    }
    return text;
}

std::optional<QString> Parts::utf8(der::Reader& reader, const QString& part, qsizetype maxLength)
{
    const std::optional<der::Tlv> tlv = take(reader, der::kUtf8String, part);
    if (!tlv)
        return std::nullopt;
    std::optional<QString> text = der::utf8Text(tlv->content);
    if (!text) {
        fail(part, QStringLiteral("不是合法的 UTF-8 文字"));
        return std::nullopt;
    }
    // QString counts UTF-16 units, so a character outside the basic plane uses up two of
    // maxLength.
    if (text->size() > maxLength) {
        fail(part, QStringLiteral("超过 %1 个字符").arg(maxLength));
        return std::nullopt;
    }
    return text;
}

std::optional<QByteArray> Parts::octets(der::Reader& reader, const QString& part)
{
    std::optional<der::Tlv> tlv = take(reader, der::kOctetString, part);
    if (!tlv)
        return std::nullopt;
    if (tlv->content.isEmpty()) {
        fail(part, QStringLiteral("内容是空的"));
        return std::nullopt;
    }
    // tlv is not const in this method, so that the bytes can be moved out.
    return std::move(tlv->content);
}

std::optional<QByteArray> Parts::bits(der::Reader& reader, const QString& part)
{
    const std::optional<der::Tlv> tlv = take(reader, der::kBitString, part);
    if (!tlv)
        return std::nullopt;
    std::optional<QByteArray> bytes = der::bitStringBytes(tlv->content);
    if (!bytes) {
        fail(part, QStringLiteral("BIT STRING 不是整字节（有未用的位）"));
        return std::nullopt;
    }
    // A content of just the zero count byte decodes to an empty array, not to nothing, and needs
    // this test of its own.
    if (bytes->isEmpty()) {
        fail(part, QStringLiteral("内容是空的"));
        return std::nullopt;
    }
    return bytes;
}

std::optional<QString> Parts::oid(der::Reader& reader, const QString& part)
{
    const std::optional<der::Tlv> tlv = take(reader, der::kOid, part);
    if (!tlv)
        return std::nullopt;
    std::optional<QString> text = der::oidText(tlv->content);
    if (!text)
        fail(part, QStringLiteral("对象标识符的编码不对"));
    return text;
}

std::optional<QDateTime> Parts::time(der::Reader& reader, const QString& part)
{
    if (failed())
        return std::nullopt;
    const std::optional<unsigned char> tag = reader.peekTag();
    // Any other tag, or the end of the data, leads to asking for GeneralizedTime, so the reader's
    // message names that type.
    const unsigned char wanted = tag == der::kUtcTime ? der::kUtcTime : der::kGeneralizedTime;
    const std::optional<der::Tlv> tlv = take(reader, wanted, part);
    if (!tlv)
        return std::nullopt;
    std::optional<QDateTime> time = der::timeValue(tlv->tag, tlv->content);
    // At most 32 bytes are quoted, which keeps the message short however long the element is.
    if (!time)
        fail(part, QStringLiteral("时间“%1”的格式不对或日期不存在").arg(printable(tlv->content.left(32))));
    return time;
}

} // namespace chopmark::ses::detail
