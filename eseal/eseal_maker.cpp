/*
 * Makes a signed electronic seal from a design. The key kinds, code and name are checked first,
 * then the picture is drawn and measured, the seal's fields are filled in, and the encoded
 * information is signed and wrapped with the signature. Signing comes last, so a refused request
 * never uses the maker's key to sign. Each refusal returns empty DER with a message, which is what
 * ok() tests.
 */
#include "eseal_maker.h"

#include "seal_picture.h"
#include "ses_seal.h"
#include "sm2.h"

#include <QRegularExpression>
#include <QUuid>

#include <cmath>

namespace chopmark::eseal {
namespace {

// A millimetre count the picture may declare: the seal's measure when it
// is whole (to a hundredth), otherwise nothing.
std::optional<int> wholeMm(double mm)
{
    // 42.004 gives 42, while 42.02 is refused for lying more than 0.01 from a whole number. The
    // result is kept within 1 to 1000.
    const double rounded = std::round(mm);
    if (std::abs(mm - rounded) > 0.01 || rounded < 1 || rounded > 1000)
        return std::nullopt;
    return static_cast<int>(rounded);
}

bool printableAscii(const QString& text)
{
    // The range below starts at 0x21, so a space (0x20) is refused too.
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (const QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    return true;
}

QString shownMm(double mm)
{
    // Two decimals are always written first, so the pattern strips zeros only behind the point:
    // 42.50 becomes 42.5 and 40.00 becomes 40, not 4.
    return QString::number(mm, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

} // namespace

// The two texts are joined with nothing between them, then runs of white space are collapsed. The
// title is used only when both are blank; the result can still be empty, which makeEseal refuses.
QString esealName(const design::SealDesign& design)
{
    QString name = (design.main.text + design.under.text).simplified();
    if (name.isEmpty())
        name = design.title.text.simplified();
    return name;
}

MadeEseal makeEseal(const EsealRequest& request, sign::SigningKey& maker)
{
    if (maker.algorithm() != sign::KeyAlgorithm::Sm2)
        return { {}, QStringLiteral("制章者的密钥不是 SM2 密钥：电子印章须由 SM2 密钥签名") };
    if (!ses::isSm2Certificate(request.ownerCertificate))
        return { {}, QStringLiteral("印章所有者的证书不是 SM2 证书") };
    // A generated code is 32 hexadecimal digits without braces or dashes, so it passes the check
    // below; only a code given by the caller can fail it.
    const QString esId = request.esId.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : request.esId;
    if (!printableAscii(esId))
        return { {}, QStringLiteral("印章编码“%1”须为 1 到 64 个可打印的 ASCII 字符").arg(request.esId) };
    const QString name = esealName(request.design);
    if (name.isEmpty())
        return { {}, QStringLiteral("图章没有文字，电子印章需要名称") };

    const SealPicture picture = sealPictureFor(request.design);
    // The drawing error may span several lines, while MadeEseal promises one.
    if (!picture.ok())
        return { {}, picture.error.split(QLatin1Char('\n')).join(QStringLiteral("；")) };
    const std::optional<int> width = wholeMm(picture.sizeMm.width());
    const std::optional<int> height = wholeMm(picture.sizeMm.height());
    if (!width || !height)
        return { {},
            QStringLiteral("图章大小 %1×%2 毫米不是整毫米：电子印章只能记下整毫米，读者会画错大小；请用 --size 取整")
                .arg(shownMm(picture.sizeMm.width()), shownMm(picture.sizeMm.height())) };

    const ses::Validity owner = ses::certificateValidity(request.ownerCertificate);
    ses::Seal seal;
    seal.vendorId = QStringLiteral("chopmark");
    seal.esId = esId;
    const bool personal
        = request.design.kind == design::SealKind::Personal || request.design.kind == design::SealKind::Name;
    seal.type = personal ? ses::kPersonalSeal : ses::kUnitSeal;
    seal.name = name;
    seal.ownerCertificates = { request.ownerCertificate };
    seal.created = request.now.toUTC();
    seal.validStart = request.validFrom.value_or(request.now).toUTC();
    seal.validEnd = request.validUntil ? request.validUntil->toUTC() : owner.notAfter;
    // GeneralizedTime carries whole seconds.
    for (QDateTime* time : { &seal.created, &seal.validStart, &seal.validEnd })
        *time = time->addMSecs(-time->time().msec());
    // Compared after the milliseconds are cut off: a period from 10:00:00.1 to 10:00:00.9 becomes
    // empty and is refused. An end that is no valid time, whether given or taken from the owner's
    // certificate, is refused as well.
    if (!seal.validEnd.isValid() || seal.validEnd <= seal.validStart)
        return { {},
            QStringLiteral("电子印章的有效期不对：%1 到 %2")
                .arg(seal.validStart.toString(Qt::ISODate), seal.validEnd.toString(Qt::ISODate)) };
    seal.picture = { QStringLiteral("png"), picture.png, *width, *height };

    // The maker signs exactly these bytes, and the same bytes go into the finished seal. Encoding
    // the seal's fields again after signing could break the signature.
    const QByteArray info = ses::encodeSealInfo(seal);
    const sign::SigningKey::Signature signature = maker.sign(info);
    if (signature.value.isEmpty())
        return { {}, signature.error };
    return { ses::encodeSeal(info, maker.certificate(), signature.value), {} };
}

} // namespace chopmark::eseal
