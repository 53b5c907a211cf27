#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// A strict reader of DER as the electronic seal structures use it: definite
// lengths only, in their shortest form, never past the bytes given; tags of
// one byte (the universal and context-specific ones these structures need).
namespace chopmark::ses::der {

struct Tlv {
    unsigned char tag = 0;
    QByteArray content; // the value's bytes
    QByteArray whole; // tag, length and value exactly as read
};

class Reader {
public:
    explicit Reader(QByteArray bytes);
    [[nodiscard]] bool atEnd() const;
    // The next element's tag without reading it; nothing at the end.
    [[nodiscard]] std::optional<unsigned char> peekTag() const;
    // The next element; nothing (and error() set) when it is broken or not of this tag.
    std::optional<Tlv> next(unsigned char tag);
    std::optional<Tlv> next(); // any tag
    [[nodiscard]] bool failed() const { return !error_.isEmpty(); }
    [[nodiscard]] const QString& error() const { return error_; }
    void fail(const QString& why);

private:
    QByteArray bytes_;
    qsizetype at_ = 0;
    QString error_;
};

// Values of the universal types; nothing when the content is not one.
[[nodiscard]] std::optional<std::int64_t> integerValue(const QByteArray& content); // fits in 63 bits
[[nodiscard]] std::optional<QByteArray> bitStringBytes(const QByteArray& content); // no unused bits
[[nodiscard]] std::optional<QString> oidText(const QByteArray& content); // dotted
[[nodiscard]] std::optional<QString> ia5Text(const QByteArray& content);
[[nodiscard]] std::optional<QString> utf8Text(const QByteArray& content);
// GeneralizedTime "YYYYMMDDHHMMSS[.f]Z" or UTCTime "YYMMDDHHMMSSZ", as UTC.
[[nodiscard]] std::optional<QDateTime> timeValue(unsigned char tag, const QByteArray& content);

inline constexpr unsigned char kBoolean = 0x01;
inline constexpr unsigned char kInteger = 0x02;
inline constexpr unsigned char kBitString = 0x03;
inline constexpr unsigned char kOctetString = 0x04;
inline constexpr unsigned char kOid = 0x06;
inline constexpr unsigned char kUtf8String = 0x0c;
inline constexpr unsigned char kIa5String = 0x16;
inline constexpr unsigned char kUtcTime = 0x17;
inline constexpr unsigned char kGeneralizedTime = 0x18;
inline constexpr unsigned char kSequence = 0x30;

} // namespace chopmark::ses::der
