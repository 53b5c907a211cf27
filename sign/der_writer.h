#pragma once

#include <QByteArray>

#include <string_view>
#include <vector>

// Just enough of DER to write a CMS SignedData: OpenSSL's CMS_sign insists
// on a signing-time attribute and on holding the private key itself.
namespace chopmark::sign::der {

constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kNull = 0x05;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;

// The constructed tag [n] of the context class.
constexpr unsigned char context(int n)
{
    return static_cast<unsigned char>(0xa0 | n);
}

[[nodiscard]] QByteArray tlv(unsigned char tag, const QByteArray& content);
// The items, already encoded, in the order given.
[[nodiscard]] QByteArray sequence(const std::vector<QByteArray>& items, unsigned char tag = kSequence);
// The items, already encoded, in DER's order for a SET OF.
[[nodiscard]] QByteArray setOf(std::vector<QByteArray> items, unsigned char tag = kSet);
// Dotted form, e.g. "1.2.840.113549.1.7.2".
[[nodiscard]] QByteArray oid(std::string_view dotted);
[[nodiscard]] QByteArray integer(unsigned value);
[[nodiscard]] QByteArray octetString(const QByteArray& bytes);
[[nodiscard]] QByteArray null();

} // namespace chopmark::sign::der
