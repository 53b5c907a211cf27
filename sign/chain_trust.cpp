/*
 * Asks NSS's vfychain whether a signer's certificate leads to a trusted one. chainProblem writes
 * the signer and the intermediates to temporary DER files, runs the tool on them with the database
 * trustDatabase finds, and has reasonOf turn the error number in the output into a Chinese line.
 * An empty string means trusted, so a step that fails on the way returns a text instead.
 */
#include "chain_trust.h"

#include "nss_tool.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <secerr.h>

namespace chopmark::sign {
namespace {

// 0 is no NSS error; chainProblem passes it for its own failures, and it ends in the default text.
QString reasonOf(int error)
{
    switch (error) {
    case SEC_ERROR_UNKNOWN_ISSUER:
        return QStringLiteral("证书链不通向系统信任的根证书");
    case SEC_ERROR_UNTRUSTED_ISSUER:
        return QStringLiteral("签发者不受信任");
    case SEC_ERROR_UNTRUSTED_CERT:
        return QStringLiteral("证书不受信任");
    case SEC_ERROR_REVOKED_CERTIFICATE:
        return QStringLiteral("证书已被吊销");
    case SEC_ERROR_EXPIRED_CERTIFICATE:
    case SEC_ERROR_EXPIRED_ISSUER_CERTIFICATE:
        return QStringLiteral("证书或其签发者的证书已不在有效期内");
    case SEC_ERROR_INADEQUATE_KEY_USAGE:
    case SEC_ERROR_INADEQUATE_CERT_TYPE:
        return QStringLiteral("证书不能用于签名");
    default:
        return QStringLiteral("证书无法核验");
    }
}

} // namespace

QString trustDatabase()
{
    const QString machine = QStringLiteral("/etc/pki/nssdb");
    if (QDir(machine).exists())
        return QStringLiteral("sql:") + machine;
    const QString user = QDir::homePath() + QStringLiteral("/.pki/nssdb");
    if (QDir(user).exists())
        return QStringLiteral("sql:") + user;
    return {};
}

QString chainProblem(const QByteArray& certificateDer, const std::vector<QByteArray>& intermediates)
{
    if (certificateDer.isEmpty())
        return reasonOf(0);
    // Holds the files until the function returns, after vfychain has finished; they are then
    // removed with it.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/chopmark-verify-XXXXXX"));
    if (!dir.isValid())
        return reasonOf(0);
    QStringList files;
    std::vector<QByteArray> chain { certificateDer };
    chain.insert(chain.end(), intermediates.begin(), intermediates.end());
    for (const QByteArray& certificate : chain) {
        // Files are numbered as they are added: 0.der is the signer, 1.der the first intermediate.
        // The flush brings out write errors that buffering would hide.
        QFile file(dir.filePath(QStringLiteral("%1.der").arg(files.size())));
        if (!file.open(QIODevice::WriteOnly) || file.write(certificate) != certificate.size() || !file.flush())
            return reasonOf(0);
        files << file.fileName();
    }

    // PKIX as NSS checks certificates for mail signing, the use PDF
    // readers ask of a signer's certificate; no revocation lookups.
    QStringList arguments { QStringLiteral("-pp"), QStringLiteral("-u"), QStringLiteral("4") };
    if (const QString database = trustDatabase(); !database.isEmpty())
        arguments << QStringLiteral("-d") << database;
    // The signer first, then the certificates the signature brought along.
    for (const QString& file : files)
        arguments << QStringLiteral("-r") << file;
    const ToolRun run = runNssTool(QStringLiteral("vfychain"), arguments);
    if (!run.started)
        return QStringLiteral("找不到 NSS 的工具 vfychain，无法核验证书（请安装 libnss3-tools）");
    if (run.status == 0)
        return {};
    // NSS codes are negative: "ERROR -8179:" yields -8179, SEC_ERROR_UNKNOWN_ISSUER. Output
    // without such a number falls back to 0.
    const QRegularExpressionMatch error
        = QRegularExpression(QStringLiteral("ERROR (-\\d+):")).match(QString::fromUtf8(run.output));
    return reasonOf(error.hasMatch() ? error.captured(1).toInt() : 0);
}

} // namespace chopmark::sign
