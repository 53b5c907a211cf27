/*
 * Makes a standard electronic seal from a design and two certificates, or shows an existing one
 * and writes out its picture. Making goes through the design, the owner's certificate, the maker's
 * key and its validity, and writes the output last, so a failure on the way leaves no seal file.
 * Showing reads and describes the seal, then handles the picture if an output was named. Both
 * commands send faults to err as one line and tell them by exit status.
 */
#include "eseal_command.h"

#include "design_options.h"
#include "document_file.h"
#include "eseal_maker.h"
#include "eseal_report.h"
#include "password_prompt.h"
#include "progress.h"
#include "safe_write.h"
#include "seal_file.h"
#include "ses_seal.h"
#include "shown_text.h"
#include "signing_key.h"
#include "stamp_options.h"
#include "system_error_text.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <ostream>

namespace chopmark::cli {
namespace {

constexpr qint64 kLargestCertificate = 1LL << 20;

// A password file wins over the prompt, and only a fault in reading it sets error. A prompt that
// yields nothing gives an empty password with error untouched, so the caller goes on and loading
// the key decides.
QByteArray passwordFor(const std::optional<std::string>& file, const std::string& prompt, std::string& error)
{
    if (file) {
        SecretRead read = readSecretFile(*file);
        if (!read.secret) {
            error = read.error;
            return {};
        }
        return QByteArray::fromStdString(*read.secret);
    }
    const std::optional<std::string> typed = askPassword(prompt);
    return typed ? QByteArray::fromStdString(*typed) : QByteArray();
}

// Goes by the name alone, in any case, because the password has to be asked for before the file is
// opened.
bool isPkcs12Name(const std::string& path)
{
    const QString name = QString::fromStdString(path).toLower();
    return name.endsWith(QLatin1String(".p12")) || name.endsWith(QLatin1String(".pfx"));
}

// The owner's certificate from a PEM or DER certificate file, or from a
// PKCS#12 file (whose certificate is usually encrypted with its password).
struct OwnerCertificate {
    QByteArray der;
    std::string error;
};

// Needs options.owner to be set. A PKCS#12 file gives the certificate stored with its key; other
// files are searched for a PEM block and otherwise taken as DER.
OwnerCertificate ownerCertificate(const EsealOptions& options)
{
    const std::string& path = *options.owner;
    if (isPkcs12Name(path)) {
        std::string error;
        QByteArray password
            = passwordFor(options.ownerPasswordFile, "印章所有者证书 " + shownText(path) + " 的密码：", error);
        if (!error.empty())
            return { {}, error };
        const sign::KeyLoad load = sign::loadPkcs12(QString::fromStdString(path), password);
        // Overwritten before the result is looked at, so that the failing return below is covered
        // too.
        password.fill('\0');
        if (!load.key)
            return { {}, shownLine(load.error.toStdString()) };
        return { load.key->certificate(), {} };
    }
    const SmallFile file = readSmallFile(path, kLargestCertificate);
    if (!file.error.empty())
        return { {}, file.error };
    QByteArray der = file.bytes;
    const QByteArray begin("-----BEGIN CERTIFICATE-----");
    const QByteArray end("-----END CERTIFICATE-----");
    // Only the first certificate block counts: text before it and further certificates after it
    // are ignored.
    if (const qsizetype at = file.bytes.indexOf(begin); at >= 0) {
        const qsizetype stop = file.bytes.indexOf(end, at);
        if (stop < 0)
            return { {}, "印章所有者的证书文件 " + shownInQuotes(path) + " 不完整" };
        // simplified() turns line breaks into single spaces and replace() drops those; the strict
        // decoding would otherwise stop at the first one.
        const auto decoded = QByteArray::fromBase64Encoding(
            file.bytes.mid(at + begin.size(), stop - at - begin.size()).simplified().replace(' ', ""),
            QByteArray::AbortOnBase64DecodingErrors);
        der = decoded ? *decoded : QByteArray();
    }
    // A readable common name is the test for being a certificate, so one without a common name is
    // refused as well.
    if (sign::commonName(der).isEmpty())
        return { {}, "文件 " + shownInQuotes(path) + " 不是证书（须为 PEM、DER 或 PKCS#12 文件）" };
    return { der, {} };
}

} // namespace

// Needs owner, maker and makeTo to be set. A design that cannot be built counts as a usage error,
// the later faults as failures. The owner comes before the maker, which is also the order of the
// password prompts.
int runMakeEsealCommand(const CommandLine& command, Console& console)
{
    const EsealOptions& options = command.eseal;
    const BuiltDesign built = buildDesign(command.design);
    if (!built.design) {
        console.err << kProgramPrefix << built.error << '\n';
        return kExitUsage;
    }
    const OwnerCertificate owner = ownerCertificate(options);
    if (!owner.error.empty()) {
        console.err << kProgramPrefix << owner.error << '\n';
        return kExitFailed;
    }
    std::string error;
    QByteArray password
        = passwordFor(options.makerPasswordFile, "制章者证书 " + shownText(*options.maker) + " 的密码：", error);
    if (!error.empty()) {
        console.err << kProgramPrefix << error << '\n';
        return kExitFailed;
    }
    const sign::KeyLoad maker = sign::loadPkcs12(QString::fromStdString(*options.maker), password);
    password.fill('\0');
    if (!maker.key) {
        console.err << kProgramPrefix << shownLine(maker.error.toStdString()) << '\n';
        return kExitFailed;
    }
    // Taken once, so that the validity check and the request for the seal use the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (const QString problem = sign::validityProblem(maker.key->certificate(), now); !problem.isEmpty()) {
        if (!command.sign.allowExpired) {
            console.err << kProgramPrefix << "制章者证书：" << shownLine(problem.toStdString()) << '\n';
            return kExitFailed;
        }
        console.err << kProgramPrefix << "制章者证书：" << shownLine(problem.toStdString())
                    << "；仍按 --allow-expired 制作\n";
    }

    eseal::EsealRequest request;
    request.design = *built.design;
    request.ownerCertificate = owner.der;
    request.esId = options.id ? QString::fromStdString(*options.id) : QString();
    request.validFrom = options.validFrom;
    request.validUntil = options.validUntil;
    request.now = now;
    const eseal::MadeEseal made = eseal::makeEseal(request, *maker.key);
    if (!made.ok()) {
        console.err << kProgramPrefix << shownLine(made.error.toStdString()) << '\n';
        return kExitFailed;
    }
    const std::string& path = *options.makeTo;
    // The view only borrows the bytes of made, which outlives the call. The result is 0 on
    // success, otherwise the code the failure message is built from.
    if (const int written = files::writeFileSafely(path,
            std::string_view(made.der.constData(), static_cast<std::size_t>(made.der.size())),
            files::Durability::SyncEachFile);
        written != 0) {
        console.err << render::saveFailureMessage(QString::fromStdString(shownText(path)), written).toStdString()
                    << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

int runShowEsealCommand(const CommandLine& command, Console& console)
{
    const std::string& path = *command.eseal.show;
    const SmallFile file = readSmallFile(path, kLargestEsealFile);
    if (!file.error.empty()) {
        console.err << kProgramPrefix << file.error << '\n';
        return kExitFailed;
    }
    const ses::SealRead read = ses::readSeal(file.bytes);
    if (!read.seal) {
        console.err << kProgramPrefix << "电子印章 " << shownInQuotes(path) << " 无法读取："
                    << shownLine(read.error.toStdString()) << '\n';
        return kExitFailed;
    }
    const eseal::EsealReport report = eseal::describeEseal(*read.seal, QDateTime::currentDateTimeUtc());
    console.out << "电子印章：" << shownText(path) << '\n';
    for (const QString& line : report.lines)
        console.out << shownLine(line.toStdString()) << '\n';
    // Flushed so that the report is out before a message about the picture can follow on err.
    console.out << std::flush;

    // A signature that does not hold changes only the status: the report is already printed, and
    // the picture is still written if asked for.
    int status = report.makerSignatureHolds ? kExitOk : kExitFailed;
    if (command.output) {
        const ses::SealPicture& picture = read.seal->picture;
        QByteArray png = picture.data;
        QImage image;
        // Decoded even when it is already a PNG, so that bytes which are no readable picture are
        // never written under the output's name.
        if (!image.loadFromData(picture.data)) {
            console.err << kProgramPrefix << "印章图片是 " << shownInQuotes(picture.type.toStdString())
                        << " 格式，无法写成 PNG\n";
            return kExitFailed;
        }
        // A stored PNG is written byte for byte; another format is encoded anew. png starts with
        // the stored bytes and must be cleared, as a QBuffer opened WriteOnly is not truncated and
        // a shorter result would keep their tail.
        if (!picture.data.startsWith("\x89PNG")) {
            png.clear();
            QBuffer buffer(&png);
            if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
                console.err << kProgramPrefix << "印章图片无法写成 PNG\n";
                return kExitFailed;
            }
        }
        if (const int written = files::writeFileSafely(*command.output,
                std::string_view(png.constData(), static_cast<std::size_t>(png.size())),
                files::Durability::SyncEachFile);
            written != 0) {
            console.err
                << render::saveFailureMessage(QString::fromStdString(shownText(*command.output)), written).toStdString()
                << '\n';
            // Overrides the status of a signature that holds: success needs both.
            status = kExitFailed;
        }
    }
    return status;
}

} // namespace chopmark::cli
