#include "stamp_command.h"

#include "cp936.h"
#include "pdf_stamp.h"
#include "progress.h"
#include "safe_write.h"
#include "seal_file.h"
#include "seal_text.h"
#include "shown_text.h"
#include "sign_stamped.h"
#include "stamp_seal.h"
#include "system_error_text.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <ostream>

namespace chopmark::cli {
namespace {

// Larger documents exist, but one this size is not a contract to stamp and
// would be held in memory several times over.
constexpr long long kLargestDocument = 1LL << 30;

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct ReadDocument {
    QByteArray bytes;
    std::string error;
};

ReadDocument readDocument(const std::string& path)
{
    const auto failed = [&](int error) {
        return ReadDocument { {},
            "无法读取文档 " + shownInQuotes(path) + "：" + files::systemErrorReason(error, files::Access::Read) };
    };
    errno = 0;
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return failed(errno);
    ReadDocument read;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        read.bytes.append(buffer, static_cast<qsizetype>(got));
        if (read.bytes.size() > kLargestDocument)
            return { {}, "文档 " + shownInQuotes(path) + " 超过 1 GiB，太大了" };
    }
    if (std::ferror(file.get()))
        return failed(errno != 0 ? errno : EIO);
    return read;
}

// The window's own refusal of a name that is not 2 to 18 hanzi, or nothing.
std::string classicTextProblem(const std::string& text)
{
    std::string refusal;
    const bool accepted = checkInput(
        utf8ToCp936(text), [&](std::string_view message, std::string_view) { refusal = cp936ToUtf8(message); });
    return accepted ? std::string() : shownInQuotes(text) + "：" + refusal;
}

stamp::StampRequest requestFor(const StampOptions& options, const QRectF& sealBox)
{
    stamp::StampRequest request;
    request.sealBoxMm = sealBox;
    request.inkBlend = options.inkBlend;
    if (options.straddle) {
        request.mode = stamp::StampMode::Straddle;
        request.pages = options.pages.value_or(stamp::PageList {});
        request.straddleYMm = options.y;
    } else {
        request.mode = stamp::StampMode::Whole;
        request.pages = *options.pages;
        request.centreMm = QPointF(*options.x, *options.y);
    }
    return request;
}

} // namespace

int runStampCommand(const CommandLine& command, Console& console)
{
    const StampOptions& options = command.stamp;
    if (options.classic) {
        if (const std::string problem = classicTextProblem(command.texts.front()); !problem.empty()) {
            console.err << kProgramPrefix << problem << '\n';
            return kExitFailed;
        }
    }
    const BuiltDesign built = buildDesign(command.design);
    if (!built.design) {
        console.err << kProgramPrefix << built.error << '\n';
        return kExitUsage;
    }
    const stamp::StampSeal seal = stamp::stampSealFor(*built.design);
    if (!seal.ok()) {
        for (const QString& line : seal.error.split(QLatin1Char('\n')))
            console.err << kProgramPrefix << shownLine(line.toStdString()) << '\n';
        return kExitFailed;
    }

    stamp::StampRequest request = requestFor(options, seal.boxMm);
    if (options.passwordFile) {
        const SecretRead secret = readSecretFile(*options.passwordFile);
        if (!secret.secret) {
            console.err << kProgramPrefix << secret.error << '\n';
            return kExitFailed;
        }
        request.password = QString::fromStdString(*secret.secret);
    } else if (options.password) {
        request.password = QString::fromStdString(*options.password);
    }
    ReadDocument document = readDocument(options.input);
    if (!document.error.empty()) {
        console.err << kProgramPrefix << document.error << '\n';
        return kExitFailed;
    }
    request.document = std::move(document.bytes);
    request.sealForSignature = command.sign.signing();

    const stamp::StampResult stamped = stamp::stampPdf(seal.pdf, request);
    if (!stamped.ok()) {
        console.err << kProgramPrefix << shownText(options.input) << "：" << shownLine(stamped.error.toStdString())
                    << '\n';
        return kExitFailed;
    }
    QByteArray output = stamped.pdf;
    if (stamped.signatureSeal) {
        if (const int status = signStamped(command, *stamped.signatureSeal, seal.pdf, request, output, console);
            status != kExitOk)
            return status;
    }
    const std::string& path = *command.output;
    const int error = files::writeFileSafely(
        path, std::string_view(output.constData(), output.size()), files::Durability::SyncEachFile);
    if (error != 0) {
        console.err << kProgramPrefix
                    << render::saveFailureMessage(QString::fromStdString(shownText(path)), error).toStdString() << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace chopmark::cli
