#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// The electronic seal (SESeal) of GB/T 38540: version 4 read and written,
// version 1 (GM/T 0031) read.
namespace chopmark::ses {

inline constexpr char kSm2WithSm3[] = "1.2.156.10197.1.501";
inline constexpr int kUnitSeal = 1; // 单位印章
inline constexpr int kPersonalSeal = 2; // 个人印章

struct SealPicture {
    QString type; // "png", "ofd", "jpg", ... as written
    QByteArray data;
    int widthMm = 0;
    int heightMm = 0;
};

struct Seal {
    int version = 4; // SES_Header's version: 4, or 1 for GM/T 0031
    QString vendorId; // SES_Header's vid
    QString esId;
    int type = kUnitSeal;
    QString name;
    int certListType = 1; // 1: certificates (version 4 only); 2: digests of them
    std::vector<QByteArray> ownerCertificates; // DER each; empty for certListType 2
    QByteArray certListDer; // certListType 2: the certList as read (whole DER), written back as it is
    QDateTime created; // UTC
    QDateTime validStart;
    QDateTime validEnd;
    SealPicture picture;
    QByteArray extDatas; // as read (whole DER), empty when absent; never written
    QByteArray sealInfoDer; // SES_SealInfo exactly as read or encoded: what the maker signed
    QByteArray makerCertificate; // DER
    QString signatureAlgorithm; // dotted OID
    QByteArray makerSignature; // DER SEQUENCE { r, s }
    QByteArray der; // the whole SESeal as read or encoded
};

struct SealRead {
    std::optional<Seal> seal;
    QString error; // one Chinese line naming the part ("印章信息的有效期" ...)
};

// Reads a SESeal of version 4 or 1. Nothing trailing is allowed; every
// number must be in range (type 1 to 99, picture size 1 to 1000 mm, dates
// that exist).
[[nodiscard]] SealRead readSeal(const QByteArray& der);

// The DER of seal's SES_SealInfo (version 4, extDatas left out), from its
// fields.
[[nodiscard]] QByteArray encodeSealInfo(const Seal& seal);

// The whole SESeal (version 4) from an encoded SES_SealInfo, the maker's
// certificate and its signature over sealInfoDer.
[[nodiscard]] QByteArray encodeSeal(
    const QByteArray& sealInfoDer, const QByteArray& makerCertificate, const QByteArray& signature);

} // namespace chopmark::ses
