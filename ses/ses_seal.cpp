/*
 * Reads a DER electronic seal in either of two layouts into a Seal, and writes new seals in the
 * version 4 layout. readSeal tells the layouts apart, then passes one Parts and the half-filled
 * Seal through the readers for header, property, picture and extensions. These share a cursor and
 * must run in the order of the fields. The first fault decides the message, and a Seal is handed
 * out only when there was none. For writing, encodeSealInfo builds the inner part, which
 * encodeSeal joins with certificate and signature.
 */
#include "ses_seal.h"

#include "der_out.h"
#include "der_parts.h"
#include "der_reader.h"
#include "der_writer.h"

namespace chopmark::ses {
namespace {

using detail::Parts;

// No seal names a hundred owners or extensions; a list that long is made
// to cost memory, not to be used.
constexpr int kMaxListItems = 64;
constexpr qsizetype kMaxTextLength = 256;
constexpr qsizetype kMaxPictureTypeLength = 32;
// This limit and the next bind both readSeal and encodeSealInfo, so a change to either moves
// reading and writing together.
constexpr int kMaxPictureMm = 1000;
constexpr int kMaxSealType = 99;

const QString kSealPart = QStringLiteral("电子印章");
const QString kInfoPart = QStringLiteral("印章信息");
const QString kHeaderPart = QStringLiteral("印章头");
const QString kPropertyPart = QStringLiteral("印章属性");
const QString kCertListPart = QStringLiteral("印章所有者证书列表");
const QString kPicturePart = QStringLiteral("印章图片");
const QString kExtPart = QStringLiteral("自定义数据");
const QString kSignInfoPart = QStringLiteral("签名信息");

void readHeader(der::Reader& info, bool oldLayout, Seal& seal, Parts& parts)
{
    const std::optional<der::Tlv> header = parts.take(info, der::kSequence, kHeaderPart);
    if (!header)
        return;
    der::Reader fields(header->content);
    const std::optional<QString> id = parts.ia5(fields, kHeaderPart, 2);
    if (id && *id != QLatin1String("ES"))
        parts.fail(kHeaderPart, QStringLiteral("标识不是“ES”"));
    const std::optional<std::int64_t> version = parts.integer(fields, kHeaderPart, 1, 4);
    const std::optional<QString> vid = parts.ia5(fields, kHeaderPart, kMaxTextLength);
    parts.ended(fields, kHeaderPart);
    // Also the way out after a wrong mark: once that is reported, both reads above give nothing.
    if (!version || !vid)
        return;
    // The number only confirms the layout: GM/T 0031 writers put 1, 2 or 3
    // there; what tells the two apart is how the rest is built.
    if (oldLayout == (*version == 4)) {
        // Reached by the old layout with number 4 and by the new one with 1, 2 or 3. The old
        // layout with 2 passes, as does the new one with 4.
        parts.fail(kHeaderPart,
            QStringLiteral("版本号是 %1，而印章是按%2的结构写的")
                .arg(*version)
                .arg(oldLayout ? QStringLiteral("GM/T 0031") : QStringLiteral("第 4 版")));
        return;
    }
    // Records the layout, not the number read: an old seal that says 3 is kept as 1.
    seal.version = oldLayout ? 1 : 4;
    seal.vendorId = *vid;
}

// seal.certListType must be set before the call, as it decides how the items are read and which
// field of the Seal is filled.
void readCertList(der::Reader& property, Seal& seal, Parts& parts)
{
    const std::optional<der::Tlv> list = parts.take(property, der::kSequence, kCertListPart);
    if (!list)
        return;
    der::Reader items(list->content);
    int count = 0;
    // A failed read does not move items forward, so the end of the data alone would not stop the
    // loop promptly.
    while (!items.atEnd() && !parts.failed()) {
        // Counted before the item is read: 64 items pass, and the 65th is refused unread.
        if (++count > kMaxListItems) {
            parts.fail(kCertListPart, QStringLiteral("超过 %1 项").arg(kMaxListItems));
            return;
        }
        if (seal.certListType == 1) {
            if (std::optional<QByteArray> certificate = parts.octets(items, kCertListPart))
                seal.ownerCertificates.push_back(std::move(*certificate));
        } else {
            // Digests of the owners' certificates: kept as written for
            // whoever compares them.
            parts.take(items, der::kSequence, kCertListPart);
        }
    }
    if (count == 0)
        parts.fail(kCertListPart, QStringLiteral("列表是空的"));
    // Kept with its tag and length, because encodeSealInfo writes these bytes back unchanged.
    if (seal.certListType == 2)
        seal.certListDer = list->whole;
}

void readProperty(der::Reader& info, bool oldLayout, Seal& seal, Parts& parts)
{
    const std::optional<der::Tlv> property = parts.take(info, der::kSequence, kPropertyPart);
    if (!property)
        return;
    der::Reader fields(property->content);
    if (const auto type = parts.integer(fields, QStringLiteral("印章类型"), 1, kMaxSealType))
        seal.type = static_cast<int>(*type);
    if (const auto name = parts.utf8(fields, QStringLiteral("印章名称"), kMaxTextLength)) {
        // A name of nothing but spaces counts as empty, though an accepted name keeps the spaces
        // around it.
        if (name->trimmed().isEmpty())
            parts.fail(QStringLiteral("印章名称"), QStringLiteral("名称是空的"));
        seal.name = *name;
    }
    // The old layout has no field for the list type, and its list holds certificates, so this
    // value stands unless the new layout supplies another.
    seal.certListType = 1;
    if (!oldLayout) {
        if (const auto listType = parts.integer(fields, QStringLiteral("证书列表类型"), 1, 2))
            seal.certListType = static_cast<int>(*listType);
    }
    readCertList(fields, seal, parts);
    // The invalid QDateTime never leaves readSeal: a time that could not be read has already set
    // the fault in parts, and the Seal is then dropped.
    seal.created = parts.time(fields, QStringLiteral("制章日期")).value_or(QDateTime());
    seal.validStart = parts.time(fields, QStringLiteral("有效期起始日期")).value_or(QDateTime());
    seal.validEnd = parts.time(fields, QStringLiteral("有效期截止日期")).value_or(QDateTime());
    parts.ended(fields, kPropertyPart);
}

void readPicture(der::Reader& info, Seal& seal, Parts& parts)
{
    const std::optional<der::Tlv> picture = parts.take(info, der::kSequence, kPicturePart);
    if (!picture)
        return;
    der::Reader fields(picture->content);
    if (const auto type = parts.ia5(fields, QStringLiteral("图片类型"), kMaxPictureTypeLength)) {
        if (type->isEmpty())
            parts.fail(QStringLiteral("图片类型"), QStringLiteral("类型是空的"));
        seal.picture.type = *type;
    }
    if (auto data = parts.octets(fields, QStringLiteral("图片数据")))
        seal.picture.data = std::move(*data);
    // The range check makes the narrowing to int lossless.
    if (const auto width = parts.integer(fields, QStringLiteral("图片宽度"), 1, kMaxPictureMm))
        seal.picture.widthMm = static_cast<int>(*width);
    if (const auto height = parts.integer(fields, QStringLiteral("图片高度"), 1, kMaxPictureMm))
        seal.picture.heightMm = static_cast<int>(*height);
    parts.ended(fields, kPicturePart);
}

// SEQUENCE OF SEQUENCE { OID, BOOLEAN DEFAULT FALSE, OCTET STRING }: only
// checked to be that; its meaning is the writer's own.
void readExtDatas(der::Reader& info, Seal& seal, Parts& parts)
{
    const std::optional<der::Tlv> ext = parts.take(info, der::kSequence, kExtPart);
    if (!ext)
        return;
    der::Reader items(ext->content);
    int count = 0;
    while (!items.atEnd() && !parts.failed()) {
        if (++count > kMaxListItems) {
            parts.fail(kExtPart, QStringLiteral("超过 %1 项").arg(kMaxListItems));
            return;
        }
        const std::optional<der::Tlv> item = parts.take(items, der::kSequence, kExtPart);
        if (!item)
            return;
        der::Reader fields(item->content);
        parts.oid(fields, kExtPart);
        // The BOOLEAN may be left out, so the tag is looked at first; taking it blindly would
        // record a fault for an item that goes straight on to its OCTET STRING.
        if (fields.peekTag() == der::kBoolean) {
            const std::optional<der::Tlv> critical = parts.take(fields, der::kBoolean, kExtPart);
            // DER knows just two values, 0x00 and 0xff, in exactly one byte.
            if (critical
                && (critical->content.size() != 1 || (critical->content[0] != '\0' && critical->content[0] != '\xff')))
                parts.fail(kExtPart, QStringLiteral("BOOLEAN 的编码不对"));
        }
        parts.take(fields, der::kOctetString, kExtPart);
        parts.ended(fields, kExtPart);
    }
    seal.extDatas = ext->whole;
}

void readSealInfo(const QByteArray& content, bool oldLayout, Seal& seal, Parts& parts)
{
    der::Reader info(content);
    readHeader(info, oldLayout, seal, parts);
    if (const auto esId = parts.ia5(info, QStringLiteral("印章标识"), kMaxTextLength)) {
        if (esId->isEmpty())
            parts.fail(QStringLiteral("印章标识"), QStringLiteral("标识是空的"));
        seal.esId = *esId;
    }
    readProperty(info, oldLayout, seal, parts);
    readPicture(info, seal, parts);
    // The extensions are optional and come last, so they are read only when bytes remain. Whatever
    // follows them is caught by ended.
    if (!info.atEnd() && !parts.failed())
        readExtDatas(info, seal, parts);
    parts.ended(info, kInfoPart);
}

// Serves both layouts, which keep the same three fields in the same order: the reader stands
// either inside the old layout's own SEQUENCE or in the body itself. The values are only stored;
// no signature is checked here.
void readMakerSignature(der::Reader& reader, Seal& seal, Parts& parts)
{
    if (auto certificate = parts.octets(reader, QStringLiteral("制章者证书")))
        seal.makerCertificate = std::move(*certificate);
    if (auto algorithm = parts.oid(reader, QStringLiteral("签名算法")))
        seal.signatureAlgorithm = std::move(*algorithm);
    if (auto signature = parts.bits(reader, QStringLiteral("制章者签名")))
        seal.makerSignature = std::move(*signature);
}

} // namespace

SealRead readSeal(const QByteArray& der)
{
    Parts parts;
    Seal seal;
    der::Reader top(der);
    const std::optional<der::Tlv> whole = parts.take(top, der::kSequence, kSealPart);
    // A fault here does not skip the code below, but the reads there then give nothing and this
    // message stands.
    parts.ended(top, kSealPart);
    if (whole) {
        der::Reader body(whole->content);
        // Has to be taken before the layout is judged, since only then does body stand at the
        // element in which the layouts differ.
        const std::optional<der::Tlv> info = parts.take(body, der::kSequence, kInfoPart);
        // The old layout wraps the maker's certificate and signature in a
        // SEQUENCE of their own; the new one puts them side by side.
        const bool oldLayout = body.peekTag() == der::kSequence;
        if (info) {
            // The exact bytes as read, header included, which is also the form encodeSeal expects.
            seal.sealInfoDer = info->whole;
            readSealInfo(info->content, oldLayout, seal, parts);
        }
        if (oldLayout) {
            if (const std::optional<der::Tlv> signInfo = parts.take(body, der::kSequence, kSignInfoPart)) {
                der::Reader fields(signInfo->content);
                readMakerSignature(fields, seal, parts);
                parts.ended(fields, kSignInfoPart);
            }
        } else {
            readMakerSignature(body, seal, parts);
        }
        parts.ended(body, kSealPart);
    }
    if (parts.failed())
        return { std::nullopt, QStringLiteral("电子印章的“%1”不对：%2").arg(parts.part(), parts.why()) };
    seal.der = der;
    return { std::move(seal), {} };
}

// Gives an empty array instead of an error text when a field does not fit, so callers must test
// for that before signing or calling encodeSeal.
QByteArray encodeSealInfo(const Seal& seal)
{
    namespace out = sign::der;
    const auto vid = detail::ia5String(seal.vendorId);
    const auto esId = detail::ia5String(seal.esId);
    const auto pictureType = detail::ia5String(seal.picture.type);
    const auto created = detail::generalizedTime(seal.created);
    const auto validStart = detail::generalizedTime(seal.validStart);
    const auto validEnd = detail::generalizedTime(seal.validEnd);
    const auto inRange = [](int value, int high) { return value >= 1 && value <= high; };
    // A list type other than 1 or 2 makes this false, which is why the type gets no range check of
    // its own below.
    const bool listFits = seal.certListType == 1 ? !seal.ownerCertificates.empty()
                                                 : seal.certListType == 2 && !seal.certListDer.isEmpty();
    // What readSeal would refuse is not written.
    if (!vid || !esId || !pictureType || !created || !validStart || !validEnd || seal.esId.isEmpty()
        || seal.name.trimmed().isEmpty() || seal.picture.type.isEmpty() || seal.picture.data.isEmpty()
        || !inRange(seal.type, kMaxSealType) || !inRange(seal.picture.widthMm, kMaxPictureMm)
        || !inRange(seal.picture.heightMm, kMaxPictureMm) || !listFits)
        return {};

    QByteArray certList;
    if (seal.certListType == 1) {
        std::vector<QByteArray> certificates;
        for (const QByteArray& certificate : seal.ownerCertificates) {
            // Parts::octets refuses an empty OCTET STRING, so a single empty certificate stops the
            // whole encoding.
            if (certificate.isEmpty())
                return {};
            certificates.push_back(out::octetString(certificate));
        }
        certList = out::sequence(certificates);
    } else {
        // Goes in as it stands and must therefore be a complete element with tag and length, as
        // readCertList stores it.
        certList = seal.certListDer;
    }
    // The number is 4 whatever seal.version says, so a seal read in the old layout is written in
    // the new one. The mark is plain ASCII, so its optional always holds a value.
    const QByteArray header = out::sequence({ *detail::ia5String(QStringLiteral("ES")), out::integer(4), *vid });
    // The order is the one readProperty reads. The checks above have ruled out zero and negative
    // numbers, so the casts to unsigned change no value.
    const QByteArray property = out::sequence({
        out::integer(static_cast<unsigned>(seal.type)),
        detail::utf8String(seal.name),
        out::integer(static_cast<unsigned>(seal.certListType)),
        certList,
        *created,
        *validStart,
        *validEnd,
    });
    const QByteArray picture = out::sequence({
        *pictureType,
        out::octetString(seal.picture.data),
        out::integer(static_cast<unsigned>(seal.picture.widthMm)),
        out::integer(static_cast<unsigned>(seal.picture.heightMm)),
    });
    return out::sequence({ header, *esId, property, picture });
}

// sealInfoDer must be a complete element, such as encodeSealInfo returns, and is embedded byte for
// byte, so a signature made over it still matches. The algorithm is fixed, so signature has to be
// an SM2 with SM3 one. The certificate follows directly as an OCTET STRING, and by that readSeal
// recognises the new layout.
QByteArray encodeSeal(const QByteArray& sealInfoDer, const QByteArray& makerCertificate, const QByteArray& signature)
{
    return sign::der::sequence({
        sealInfoDer,
        sign::der::octetString(makerCertificate),
        sign::der::oid(kSm2WithSm3),
        detail::bitString(signature),
    });
}

} // namespace chopmark::ses
