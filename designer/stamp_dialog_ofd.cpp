/*
 * Turns the opened OFD bytes into a list of what their signatures say, or into a stamped or signed
 * copy handed back as bytes. For a copy, stampedOfd settles every placement, draws and stamps the
 * plain seals, and passes the result to signedOfd when 签名 is checked. A step that fails tells its
 * reason through showError and yields nothing, so the caller gets a finished copy or none. The
 * members bytes_ and seals_ are only read on this path. The electronic seal is read twice from the
 * path in its field: once for the picture in the view, and afresh when signing.
 */
#include "stamp_dialog.h"

#include "ofd_sign.h"
#include "ofd_stamp.h"
#include "ofd_verify.h"
#include "page_list.h"
#include "pdf_page_view.h"
#include "seal_picture.h"
#include "ses_seal.h"
#include "signing_key.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

// The stamp dialog's work on OFD documents: their signatures shown, the
// electronic seal read, and the stamped or signed copy made.
namespace chopmark::designer {
namespace {

// Electronic seals are some kilobytes to a few megabytes; this is no seal.
constexpr qint64 kLargestEseal = qint64(64) << 20;
// The colour the dialog tells problems in.
const QString kProblemColour = QStringLiteral("#b00020");

// Builds the line for one signature, ending in a verdict. A signature that fails lists its reasons
// in order: first what could not be checked, then each check that does not hold. A failed check B
// with detail d ends the line in "；签章无效：B：d".
QString ofdSignatureLine(int number, const eseal::OfdSignatureReport& report)
{
    QString line = QStringLiteral("%1. 签章人：%2")
                       .arg(number)
                       .arg(report.signer.isEmpty() ? QStringLiteral("（未知）") : report.signer);
    if (!report.sealName.isEmpty())
        line += QStringLiteral("，印章：") + report.sealName;
    if (!report.sealId.isEmpty())
        line += QStringLiteral("（%1）").arg(report.sealId);
    line += QStringLiteral("，签章时间：")
        + (report.time ? report.time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       : QStringLiteral("（无）"));
    if (report.type == QLatin1String("Sign"))
        line += QStringLiteral("，数字签名（无印章）");
    if (report.valid())
        return line + QStringLiteral("；签章有效");
    QStringList failed;
    if (!report.notCheckable.isEmpty())
        failed << report.notCheckable;
    for (const eseal::OfdCheck& check : report.checks) {
        if (!check.holds)
            failed << (check.detail.isEmpty() ? check.what : check.what + QStringLiteral("：") + check.detail);
    }
    // valid() can be false although nothing above gave a reason; this keeps the line from ending
    // in a bare colon.
    if (failed.isEmpty())
        failed << QStringLiteral("没有可核验的内容");
    return line + QStringLiteral("；签章无效：") + failed.join(QStringLiteral("；"));
}

} // namespace

// The old text is cleared first, so a false return leaves the display empty. An error counts as
// something to show even when no signature was found, and returns true.
bool StampDialog::showOfdVerification(const QByteArray& bytes, const QString& shownName, const QString& heading)
{
    setVerification({});
    const eseal::OfdVerification verification = eseal::verifyOfd(bytes, shownName);
    if (verification.signatures.empty() && verification.error.isEmpty())
        return false;
    // The two lists grow line by line together: one is kept as plain text, the other is escaped
    // because names taken from the document may hold characters that HTML would read as markup.
    QStringList plain { heading.trimmed() };
    QStringList html { heading.trimmed().toHtmlEscaped() };
    const auto add = [&](const QString& line, bool holds) {
        plain << line;
        // The two-argument arg fills both places in one pass, so a "%1" inside the line itself
        // stays as it is.
        html << (holds
                ? line.toHtmlEscaped()
                : QStringLiteral("<span style=\"color:%1\">%2</span>").arg(kProblemColour, line.toHtmlEscaped()));
    };
    // An error for the document as a whole takes the place of the numbered lines and of the
    // conclusion.
    if (!verification.error.isEmpty()) {
        add(QStringLiteral("签章无法核验：") + verification.error, false);
    } else {
        int number = 0;
        for (const eseal::OfdSignatureReport& report : verification.signatures) {
            ++number;
            add(ofdSignatureLine(number, report), report.valid());
        }
        add(verification.allValid() ? QStringLiteral("结论：每个签章都有效。") : QStringLiteral("结论：有签章无效。"),
            verification.allValid());
    }
    setVerification(plain.join(QLatin1Char('\n')), html.join(QStringLiteral("<br>")));
    return true;
}

// Image and size are emptied before the file is tried, so a missing, oversized or unreadable seal
// leaves no picture of an earlier one. The view is refreshed in each case.
void StampDialog::readEsealPicture()
{
    esealImage_ = QImage();
    esealMm_ = QSizeF();
    QFile file(eseal_->text().trimmed());
    if (file.open(QIODevice::ReadOnly) && file.size() <= kLargestEseal) {
        const ses::SealRead read = ses::readSeal(file.readAll());
        // A picture the view cannot draw leaves the design's seal in its place.
        if (read.seal && esealImage_.loadFromData(read.seal->picture.data))
            esealMm_ = QSizeF(read.seal->picture.widthMm, read.seal->picture.heightMm);
        // QSizeF counts as empty when either side is zero or less. Dropping the image then keeps
        // the rule that image and size are either both set or both empty.
        if (esealMm_.isEmpty())
            esealImage_ = QImage();
    }
    updateShownSeal();
    updateChoice();
}

std::optional<QByteArray> StampDialog::stampedOfd()
{
    const QString name = QFileInfo(path_).fileName();
    const bool signing = sign_->isChecked();
    // An already signed document passes this check and the next only with signing on and a single
    // seal. The stamp list below then stays empty, and the signer gets the opened bytes unchanged.
    if (alreadySigned_ && !signing) {
        showError(
            QStringLiteral("这份 OFD 文档已有签章：普通印章会改动签章保护的文件，只能勾选“签名”，用电子印章签章"));
        return std::nullopt;
    }
    if (alreadySigned_ && sealCount() > 1) {
        showError(QStringLiteral("这份 OFD 文档已有签章，只能再盖签章的那一枚（第 1 枚）：请移除其他印章"));
        return std::nullopt;
    }
    // Every placement is worked out before any seal is drawn, so a mistake in the last one stops
    // the save early. The positions here match those in seals_.
    std::vector<stamp::StampRequest> requests;
    for (int index = 0; index < sealCount(); ++index) {
        std::optional<stamp::StampRequest> request = requestFor(index);
        if (!request)
            return std::nullopt;
        requests.push_back(std::move(*request));
    }
    // When signing, the first seal is the electronic seal's signature; the
    // others go on before it as stamps, so that it covers them.
    std::vector<eseal::OfdSealOnDocument> stamps;
    // With three seals and signing on, seals 2 and 3 are stamped and request 0 stays unmoved for
    // signedOfd; without signing all three are stamped.
    for (int index = signing ? 1 : 0; index < sealCount(); ++index) {
        const QString which = sealCount() > 1 ? QStringLiteral("第 %1 枚印章：").arg(index + 1) : QString();
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        eseal::SealPicture picture = eseal::sealPictureFor(seals_[static_cast<std::size_t>(index)].design);
        QGuiApplication::restoreOverrideCursor();
        if (!picture.ok()) {
            showError(which + QStringLiteral("这枚印章无法绘制：") + picture.error);
            return std::nullopt;
        }
        stamps.push_back({ std::move(picture), std::move(requests[static_cast<std::size_t>(index)]) });
    }
    // Stays the opened document when there is nothing to stamp, as when a single seal is placed
    // and signing is on.
    QByteArray document = bytes_;
    if (!stamps.empty()) {
        const eseal::OfdStampResult stamped = eseal::stampOfd(stamps, name);
        if (!stamped.ok()) {
            showError(QStringLiteral("无法盖章：") + stamped.error);
            return std::nullopt;
        }
        document = stamped.ofd;
    }
    if (!signing)
        return document;
    return signedOfd(std::move(requests.front()), document);
}

// The place is taken by value because its document is replaced here. Missing files are told before
// the key is loaded, and the key comes from a PKCS#12 file whatever the key source field says.
std::optional<QByteArray> StampDialog::signedOfd(stamp::StampRequest place, const QByteArray& document)
{
    const QString esealPath = eseal_->text().trimmed();
    if (esealPath.isEmpty()) {
        showError(QStringLiteral("OFD 文档要用电子印章签章：请选择电子印章文件（.esl）"));
        return std::nullopt;
    }
    const QString esealName = QFileInfo(esealPath).fileName();
    QFile esealFile(esealPath);
    if (!esealFile.open(QIODevice::ReadOnly)) {
        showError(QStringLiteral("无法读取电子印章“%1”：%2").arg(esealName, esealFile.errorString()));
        return std::nullopt;
    }
    // Tested before readAll, so an oversized file is not pulled into memory. A file of exactly 64
    // MiB still passes, as it does in readEsealPicture.
    if (esealFile.size() > kLargestEseal) {
        showError(QStringLiteral("电子印章“%1”超过 64 MiB，不是电子印章").arg(esealName));
        return std::nullopt;
    }
    eseal::OfdSignRequest request;
    request.eseal = esealFile.readAll();
    const QString certificate = certificate_->text().trimmed();
    if (certificate.isEmpty()) {
        showError(QStringLiteral("请选择签名用的证书文件"));
        return std::nullopt;
    }
    request.place = std::move(place);
    // The signature has to be built on the bytes that already carry the other stamps; with the
    // placement's own document left in, those stamps could be missing from the signed copy.
    request.place.document = document;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QByteArray password = certificatePassword_->text().toUtf8();
    sign::KeyLoad key = sign::loadPkcs12(certificate, password);
    // Overwritten as soon as loading is over, ahead of the failure return, so both outcomes pass
    // through here. The text in the password field stays.
    password.fill('\0');
    if (!key.key) {
        // Override cursors stack, so the one set above needs exactly one restore on each way out;
        // here it also comes before the message is shown.
        QGuiApplication::restoreOverrideCursor();
        showError(QStringLiteral("无法签章：") + key.error);
        return std::nullopt;
    }
    request.now = QDateTime::currentDateTimeUtc();
    const eseal::OfdSignResult signed_ = eseal::signOfd(request, *key.key, QFileInfo(path_).fileName());
    QGuiApplication::restoreOverrideCursor();
    if (!signed_.ok()) {
        showError(QStringLiteral("无法签章：") + signed_.error);
        return std::nullopt;
    }
    return signed_.ofd;
}

} // namespace chopmark::designer
