/*
 * Sets up a throwaway NSS database in a temporary folder by running certutil, and fills it from a
 * PKCS#12 file with pk12util. The constructor cannot return a failure, so it leaves it in error_,
 * which importPkcs12 hands back before trying anything.
 */
#include "nss_database.h"

#include "nss_tool.h"
#include "stop_cleanup.h"

#include <QFile>
#include <QFileInfo>

namespace chopmark::sign {
namespace {

QString missingTool(const QString& name)
{
    return QStringLiteral("找不到 NSS 的工具 %1，无法签名（请安装 libnss3-tools）").arg(name);
}

} // namespace

TemporaryNssDatabase::TemporaryNssDatabase()
    : dir_(QDir::tempPath() + QStringLiteral("/chopmark-sign-XXXXXX"))
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("无法建立签名用的临时证书库：%1").arg(dir_.errorString());
        return;
    }
    // Armed as soon as the folder exists and before certutil writes into it, so that a stop during
    // the setup is covered too.
    armStopCleanup(dir_.path());
    // mkdtemp already makes it 0700; say so where it matters.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const ToolRun made = runNssTool(QStringLiteral("certutil"), { "-N", "-d", nssName(), "--empty-password" });
    if (!made.started)
        error_ = missingTool(QStringLiteral("certutil"));
    else if (made.status != 0)
        error_ = QStringLiteral("无法建立签名用的临时证书库");
}

TemporaryNssDatabase::~TemporaryNssDatabase()
{
    // Gone first, disarmed after: a stop in between finds nothing to remove.
    dir_.remove();
    disarmStopCleanup();
}

QString TemporaryNssDatabase::importPkcs12(const QString& file, const QByteArray& password)
{
    if (!error_.isEmpty())
        return error_;
    // Checked first so that a missing or unreadable file gets its own message, not the one for a
    // bad PKCS#12 file.
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        return QStringLiteral("无法读取证书文件“%1”").arg(file);
    // pk12util reads the password "file" /dev/stdin: the pipe QProcess feeds.
    const ToolRun imported = runNssTool(QStringLiteral("pk12util"),
        { "-i", info.absoluteFilePath(), "-d", nssName(), "-w", "/dev/stdin" }, password + '\n');
    if (!imported.started)
        return missingTool(QStringLiteral("pk12util"));
    if (imported.status == 0)
        return {};
    // The exit status only says that the import failed; the error name in the tool's output
    // singles out a wrong password.
    if (imported.output.contains("SEC_ERROR_BAD_PASSWORD"))
        return QStringLiteral("证书文件“%1”的密码不对").arg(file);
    return QStringLiteral("证书文件“%1”不是可用的 PKCS#12（.p12、.pfx）文件").arg(file);
}

} // namespace chopmark::sign
