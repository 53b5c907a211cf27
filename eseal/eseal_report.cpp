/*
 * Puts an electronic seal into words and judges it by its maker's signature and its period of
 * validity. The two problem functions answer with an empty string when all is well and with the
 * reason otherwise, and describeEseal takes both its flags and its verdict lines from those
 * answers. A failed judgement does not cut the report short: the remaining lines still follow.
 */
#include "eseal_report.h"

#include "signing_key.h"
#include "sm2.h"

namespace chopmark::eseal {

// Times are turned to UTC and marked so, which makes the text the same in every time zone. An
// invalid time gives （无）.
QString shownTime(const QDateTime& time)
{
    if (!time.isValid())
        return QStringLiteral("（无）");
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

// The algorithm identifier is compared first, so a seal naming another algorithm is refused
// without trying its signature. The check runs over the sealInfoDer bytes the seal holds, not over
// its separate fields.
QString makerSignatureProblem(const ses::Seal& seal)
{
    if (seal.signatureAlgorithm != QLatin1String(ses::kSm2WithSm3))
        return QStringLiteral("签名算法 %1 不是 SM2（1.2.156.10197.1.501）").arg(seal.signatureAlgorithm);
    return ses::sm2Verify(seal.makerCertificate, seal.sealInfoDer, seal.makerSignature);
}

// Both ends belong to the period: a time equal to validStart or validEnd gives no problem, and one
// second past validEnd is expired.
QString validityProblem(const ses::Seal& seal, const QDateTime& at)
{
    if (at < seal.validStart)
        return QStringLiteral("尚未生效（自 %1 起有效）").arg(shownTime(seal.validStart));
    if (at > seal.validEnd)
        return QStringLiteral("已过期（有效期至 %1）").arg(shownTime(seal.validEnd));
    return {};
}

QString sealTypeText(int type)
{
    switch (type) {
    case ses::kUnitSeal:
        return QStringLiteral("单位印章（1）");
    case ses::kPersonalSeal:
        return QStringLiteral("个人印章（2）");
    default:
        return QStringLiteral("其他（%1）").arg(type);
    }
}

EsealReport describeEseal(const ses::Seal& seal, const QDateTime& now)
{
    EsealReport report;
    QStringList& lines = report.lines;
    lines << QStringLiteral("版本：%1").arg(seal.version);
    lines << QStringLiteral("厂商标识：%1").arg(seal.vendorId);
    lines << QStringLiteral("印章编码：%1").arg(seal.esId);
    lines << QStringLiteral("印章名称：%1").arg(seal.name);
    lines << QStringLiteral("印章类型：%1").arg(sealTypeText(seal.type));
    // Without certificates there is no name or period to show, so this line stands in for the loop
    // below, which then adds nothing.
    if (seal.ownerCertificates.empty())
        lines << QStringLiteral("印章所有者：证书以摘要列出（类型 %1），无法显示").arg(seal.certListType);
    for (std::size_t i = 0; i < seal.ownerCertificates.size(); ++i) {
        const ses::Validity validity = ses::certificateValidity(seal.ownerCertificates[i]);
        // The number is filled in first, then the name and both times in a single pass, so a
        // percent sign in a certificate's name cannot be taken for a placeholder.
        lines << QStringLiteral("印章所有者 %1：%2（证书有效期 %3 至 %4）")
                     .arg(i + 1)
                     .arg(sign::commonName(seal.ownerCertificates[i]), shownTime(validity.notBefore),
                         shownTime(validity.notAfter));
    }
    lines << QStringLiteral("制作时间：%1").arg(shownTime(seal.created));
    lines << QStringLiteral("有效期：%1 至 %2").arg(shownTime(seal.validStart), shownTime(seal.validEnd));
    lines << QStringLiteral("印章图片：%1，%2×%3 毫米，%4 字节")
                 .arg(seal.picture.type)
                 .arg(seal.picture.widthMm)
                 .arg(seal.picture.heightMm)
                 .arg(seal.picture.data.size());
    if (!seal.extDatas.isEmpty())
        lines << QStringLiteral("扩展数据：%1 字节").arg(seal.extDatas.size());
    const ses::Validity maker = ses::certificateValidity(seal.makerCertificate);
    lines << QStringLiteral("制章者：%1（证书有效期 %2 至 %3）")
                 .arg(sign::commonName(seal.makerCertificate), shownTime(maker.notBefore), shownTime(maker.notAfter));
    lines << QStringLiteral("签名算法：%1").arg(seal.signatureAlgorithm);
    // The flag and the line both come from this one answer, so they cannot disagree.
    const QString problem = makerSignatureProblem(seal);
    report.makerSignatureHolds = problem.isEmpty();
    lines << (problem.isEmpty() ? QStringLiteral("制章者签名：有效")
                                : QStringLiteral("制章者签名：无效：%1").arg(problem));
    // Judged at the exact moment of now, although the line says 今天: a seal ending at 08:00 is
    // already expired at noon that day. Only the seal's own period counts for validNow; the
    // certificate periods are listed for reading.
    const QString validity = validityProblem(seal, now);
    report.validNow = validity.isEmpty();
    lines << (validity.isEmpty() ? QStringLiteral("今天：在有效期内") : QStringLiteral("今天：%1").arg(validity));
    return report;
}

} // namespace chopmark::eseal
