/*
 * Turns the DER of an electronic signature into a SesSignature and builds the version 4 DER from
 * its pieces. Reading runs through nested der::Reader cursors that move on as parts are taken, so
 * the calls have to follow the order of the fields. One Parts object serves the whole read and
 * holds the fault for the error text, while a fault inside the seal travels apart in sealError.
 * For writing, encodeTbsSign comes first, its bytes are signed elsewhere, and encodeSesSignature
 * joins the two with the certificate.
 */
#include "ses_signature.h"

#include "der_out.h"
#include "der_parts.h"
#include "der_reader.h"
#include "der_writer.h"

namespace chopmark::ses {
namespace {

using detail::Parts;

// SM3 gives 32 bytes; the old version let writers pick their hash, and
// none has more than 64.
constexpr qsizetype kMaxHashLength = 64;
constexpr qsizetype kMaxPathLength = 1024;
// A context-specific constructed [0], the tag of the optional parts.
constexpr unsigned char kExplicit0 = 0xa0;

// These names go into the error text readSesSignature gives; the certificate and algorithm names
// serve both layouts.
const QString kWholePart = QStringLiteral("电子签章");
const QString kTbsPart = QStringLiteral("签章信息");
const QString kVersionPart = QStringLiteral("签章版本");
const QString kSealPart = QStringLiteral("电子印章");
const QString kTimePart = QStringLiteral("签章时间");
const QString kHashPart = QStringLiteral("原文杂凑值");
const QString kPropertyPart = QStringLiteral("原文属性");
const QString kCertPart = QStringLiteral("签章者证书");
const QString kAlgorithmPart = QStringLiteral("签名算法");
const QString kSignaturePart = QStringLiteral("签章者签名");
const QString kExtPart = QStringLiteral("自定义数据");
const QString kTimeStampPart = QStringLiteral("时间戳");

// The seal inside is read on its own; its fault is told in its own words.
void readInnerSeal(der::Reader& tbs, SesSignature& signature, Parts& parts, QString& sealError)
{
    const std::optional<der::Tlv> seal = parts.take(tbs, der::kSequence, kSealPart);
    if (!seal)
        return;
    SealRead read = readSeal(seal->whole);
    if (read.seal)
        signature.seal = std::move(*read.seal);
    else
        sealError = read.error;
}

void readCommonTail(der::Reader& tbs, SesSignature& signature, Parts& parts)
{
    if (auto hash = parts.bits(tbs, kHashPart)) {
        if (hash->size() > kMaxHashLength)
            parts.fail(kHashPart, QStringLiteral("长于 %1 字节").arg(kMaxHashLength));
        // A 65-byte hash still lands here after the fail above, but readSesSignature then returns
        // the error and drops the signature.
        signature.dataHash = std::move(*hash);
    }
    if (auto path = parts.ia5(tbs, kPropertyPart, kMaxPathLength))
        signature.propertyInfo = std::move(*path);
}

// Version 4: SEQUENCE { version, eseal, timeInfo GeneralizedTime, dataHash,
// propertyInfo, extDatas [0] OPTIONAL }.
void readTbsV4(const QByteArray& content, SesSignature& signature, Parts& parts, QString& sealError)
{
    der::Reader tbs(content);
    // The layout has already picked this version, so the number inside has to agree: only 4
    // passes.
    parts.integer(tbs, kVersionPart, 4, 4);
    readInnerSeal(tbs, signature, parts, sealError);
    signature.time = parts.time(tbs, kTimePart).value_or(QDateTime());
    readCommonTail(tbs, signature, parts);
    // extDatas is optional, so it is asked for only when bytes remain. Its content is not stored
    // on its own; it stays within tbsDer.
    if (!tbs.atEnd())
        parts.take(tbs, kExplicit0, kExtPart);
    parts.ended(tbs, kTbsPart);
}

// Version 1: SEQUENCE { version, eseal, timeInfo BIT STRING, dataHash,
// propertyInfo, cert, signatureAlgorithm }. Its time is whatever bytes the
// writer chose, most often the text of a time.
void readTbsV1(const QByteArray& content, SesSignature& signature, Parts& parts, QString& sealError)
{
    der::Reader tbs(content);
    // 1, 2 and 3 all pass, yet signature.version stays 1, since the caller set it from the layout.
    parts.integer(tbs, kVersionPart, 1, 3);
    readInnerSeal(tbs, signature, parts, sealError);
    if (const std::optional<QByteArray> time = parts.bits(tbs, kTimePart)) {
        // Either text form of a time will do, and the first that parses wins. When neither does,
        // signature.time stays unset and reading goes on without a fault.
        for (const unsigned char tag : { der::kGeneralizedTime, der::kUtcTime }) {
            if (const std::optional<QDateTime> parsed = der::timeValue(tag, *time)) {
                signature.time = *parsed;
                break;
            }
        }
    }
    readCommonTail(tbs, signature, parts);
    // In this layout the certificate and algorithm lie within the signed bytes, while version 4
    // keeps them outside TBS_Sign.
    if (auto certificate = parts.octets(tbs, kCertPart))
        signature.signerCertificate = std::move(*certificate);
    if (auto algorithm = parts.oid(tbs, kAlgorithmPart))
        signature.signatureAlgorithm = std::move(*algorithm);
    parts.ended(tbs, kTbsPart);
}

} // namespace

SignatureRead readSesSignature(const QByteArray& der)
{
    Parts parts;
    SesSignature signature;
    QString sealError;
    der::Reader top(der);
    const std::optional<der::Tlv> whole = parts.take(top, der::kSequence, kWholePart);
    parts.ended(top, kWholePart);
    if (whole) {
        der::Reader body(whole->content);
        const std::optional<der::Tlv> tbs = parts.take(body, der::kSequence, kTbsPart);
        // Version 1 follows TBS_Sign with the signature alone; version 4
        // with the signer's certificate first.
        const bool oldLayout = body.peekTag() == der::kBitString;
        if (tbs) {
            signature.tbsDer = tbs->whole;
            signature.version = oldLayout ? 1 : 4;
            if (oldLayout)
                readTbsV1(tbs->content, signature, parts, sealError);
            else
                readTbsV4(tbs->content, signature, parts, sealError);
        }
        if (!oldLayout) {
            if (auto certificate = parts.octets(body, kCertPart))
                signature.signerCertificate = std::move(*certificate);
            if (auto algorithm = parts.oid(body, kAlgorithmPart))
                signature.signatureAlgorithm = std::move(*algorithm);
        }
        if (auto value = parts.bits(body, kSignaturePart))
            signature.signature = std::move(*value);
        // Version 4 alone may carry a time stamp here. After an old-layout signature a [0] element
        // is not taken, so the final ended call finds it left over.
        if (!oldLayout && !body.atEnd()) {
            if (const std::optional<der::Tlv> stamp = parts.take(body, kExplicit0, kTimeStampPart)) {
                der::Reader inner(stamp->content);
                if (auto token = parts.bits(inner, kTimeStampPart))
                    signature.timeStamp = std::move(*token);
                parts.ended(inner, kTimeStampPart);
            }
        }
        parts.ended(body, kWholePart);
    }
    // The seal is only read while nothing before it failed, so its fault
    // is the first one.
    if (!sealError.isEmpty())
        return { std::nullopt, QStringLiteral("电子签章中的%1").arg(sealError) };
    if (parts.failed())
        return { std::nullopt, QStringLiteral("电子签章的“%1”不对：%2").arg(parts.part(), parts.why()) };
    return { std::move(signature), {} };
}

// The field order mirrors readTbsV4. sealDer goes in byte for byte, since encoding it anew could
// break the maker's signature inside it. Empty comes back when the time or path cannot be encoded,
// or when the seal or hash is empty.
QByteArray encodeTbsSign(
    const QByteArray& sealDer, const QDateTime& time, const QByteArray& dataHash, const QString& propertyInfo)
{
    const std::optional<QByteArray> timeInfo = detail::generalizedTime(time);
    const std::optional<QByteArray> path = detail::ia5String(propertyInfo);
    if (!timeInfo || !path || sealDer.isEmpty() || dataHash.isEmpty())
        return {};
    return sign::der::sequence({ sign::der::integer(4), sealDer, *timeInfo, detail::bitString(dataHash), *path });
}

// signature must cover exactly the bytes of tbsDer and be made with SM2 and SM3, as that algorithm
// is written whatever the certificate holds.
QByteArray encodeSesSignature(
    const QByteArray& tbsDer, const QByteArray& signerCertificate, const QByteArray& signature)
{
    return sign::der::sequence({
        tbsDer,
        sign::der::octetString(signerCertificate),
        sign::der::oid(kSm2WithSm3),
        detail::bitString(signature),
    });
}

} // namespace chopmark::ses
