/*
 * Signs by handing the work to a separate program, chopmark-render, and reading back what it
 * wrote. stampAndSign finds the program, puts the design, the document and the secrets into a
 * temporary folder, turns the stamp request into options, adds those that signingArguments builds,
 * and waits for the process with a time limit. The folder lasts only as long as that call.
 * Failures along the way return early, with a message for the user and no PDF bytes.
 */
#include "helper_signing.h"

#include "design_json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace chopmark::designer {
namespace {

constexpr int kHelperTimeoutMs = 120000;

// Owner-only from the first byte, as the folder it lies in.
bool writePrivate(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // The flush brings a full disk to light here, where the caller can still refuse; on closing,
    // the error would go unseen.
    return file.write(bytes) == bytes.size() && file.flush();
}

void wipe(const QString& path)
{
    QFile file(path);
    // ReadWrite leaves the content in place: WriteOnly alone would truncate the file first, and
    // its size would then read 0, leaving nothing to overwrite.
    if (file.open(QIODevice::ReadWrite))
        file.write(QByteArray(file.size(), '\0'));
}

QString helperProgram()
{
    const QString name = QStringLiteral("chopmark-render");
    const QString beside = QStandardPaths::findExecutable(name, { QCoreApplication::applicationDirPath() });
    return beside.isEmpty() ? QStandardPaths::findExecutable(name) : beside;
}

// One decimal and a dot whatever the locale, which QString::number ignores: 104.96 becomes 105.0,
// and the comma stays free to part x from y.
QString number(double mm)
{
    return QString::number(mm, 'f', 1);
}

} // namespace

QStringList signingArguments(const SigningChoice& signing)
{
    QStringList arguments;
    if (signing.source == KeySource::Token)
        arguments << QStringLiteral("--pkcs11") << signing.pkcs11Module << QStringLiteral("--token")
                  << signing.tokenLabel << QStringLiteral("--key") << signing.keyLabel;
    else
        arguments << QStringLiteral("--sign") << signing.certificateFile;
    if (signing.certify)
        arguments << QStringLiteral("--certify");
    if (!signing.timestampUrl.isEmpty()) {
        arguments << QStringLiteral("--timestamp") << signing.timestampUrl;
        // The validation data is kept for a time the time-stamp proves.
        if (signing.ltv)
            arguments << QStringLiteral("--ltv");
    }
    if (!signing.reason.isEmpty())
        arguments << QStringLiteral("--reason") << signing.reason;
    if (!signing.location.isEmpty())
        arguments << QStringLiteral("--location") << signing.location;
    return arguments;
}

HelperResult stampAndSign(
    const design::SealDesign& design, const stamp::StampRequest& request, const SigningChoice& signing)
{
    const QString program = helperProgram();
    if (program.isEmpty())
        return { {}, QStringLiteral("找不到 chopmark-render，无法签名：请安装完整的 chopmark") };
    const QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("chopmark-designer-XXXXXX")));
    if (!folder.isValid())
        return { {}, QStringLiteral("无法建立临时文件夹，无法签名") };
    const QString designFile = folder.filePath(QStringLiteral("seal.seal.json"));
    const QString input = folder.filePath(QStringLiteral("document.pdf"));
    const QString output = folder.filePath(QStringLiteral("signed.pdf"));
    const QString signPassword = folder.filePath(QStringLiteral("key.pw"));
    const QString documentPassword = folder.filePath(QStringLiteral("document.pw"));
    // Always given, even empty: without it chopmark-render would ask on a
    // terminal this window does not have.
    QByteArray secretLine
        = (signing.source == KeySource::Token ? signing.pin : signing.certificatePassword) + QByteArray(1, '\n');
    const bool written = writePrivate(designFile, design::saveDesignJson(design))
        && writePrivate(input, request.document) && writePrivate(signPassword, secretLine);
    // The concatenation above made a copy of its own, so zeroing it leaves the caller's signing
    // choice as it was.
    secretLine.fill('\0');
    if (!written) {
        wipe(signPassword);
        return { {}, QStringLiteral("无法写入临时文件，无法签名") };
    }

    QStringList arguments { QStringLiteral("--design"), designFile, QStringLiteral("--stamp"), input };
    if (request.mode == stamp::StampMode::Straddle) {
        arguments << QStringLiteral("--straddle");
        // An empty page list and an unset height are left off the command line, so that
        // chopmark-render settles them itself.
        if (!request.pages.isEmpty())
            arguments << QStringLiteral("--page") << stamp::pageListText(request.pages);
        if (request.straddleYMm)
            arguments << QStringLiteral("--at") << number(*request.straddleYMm);
    } else {
        // For a centre at 105, 148.5 this gives --at and then 105.0,148.5 as one argument, since +
        // binds tighter than <<.
        arguments << QStringLiteral("--page") << stamp::pageListText(request.pages) << QStringLiteral("--at")
                  << number(request.centreMm.x()) + QLatin1Char(',') + number(request.centreMm.y());
    }
    if (request.inkBlend)
        arguments << QStringLiteral("--ink-blend");
    if (!request.password.isEmpty()) {
        QByteArray passwordLine = request.password.toUtf8() + '\n';
        const bool passwordWritten = writePrivate(documentPassword, passwordLine);
        passwordLine.fill('\0');
        if (!passwordWritten) {
            // The key's password is already on disk by now, so this early way out has to wipe it
            // as well as whatever part of the second file was written.
            wipe(signPassword);
            wipe(documentPassword);
            return { {}, QStringLiteral("无法写入临时文件，无法签名") };
        }
        arguments << QStringLiteral("--password-file") << documentPassword;
    }
    arguments << signingArguments(signing) << QStringLiteral("--sign-password-file") << signPassword;
    arguments << QStringLiteral("-o") << output;

    QProcess helper;
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start(program, arguments);
    const bool finished = helper.waitForFinished(kHelperTimeoutMs);
    // Wiped before the outcome is looked at, so that the timeout and failure returns below have
    // passed through here too.
    wipe(signPassword);
    wipe(documentPassword);
    if (!finished) {
        helper.kill();
        // Waits for the killed process to end before the folder is removed and the QProcess goes
        // away.
        helper.waitForFinished();
        return { {}, QStringLiteral("签名超时，已放弃") };
    }
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
        QString why = QString::fromUtf8(helper.readAllStandardError()).trimmed();
        QStringList lines = why.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The program's own prefix is 17 characters long with its colon and space; it is taken off
        // each line that has it, so that the window shows just the message.
        for (QString& line : lines) {
            if (line.startsWith(QLatin1String("chopmark-render: ")))
                line.remove(0, 17);
        }
        why = lines.join(QLatin1Char('\n'));
        return { {}, why.isEmpty() ? QStringLiteral("签名失败") : why };
    }
    QFile signedFile(output);
    if (!signedFile.open(QIODevice::ReadOnly))
        return { {}, QStringLiteral("无法读取签好的文档") };
    return { signedFile.readAll(), {} };
}

} // namespace chopmark::designer
