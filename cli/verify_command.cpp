#include "verify_command.h"

#include "pdf_verify.h"
#include "progress.h"
#include "shown_text.h"

#include <QFile>

#include <ostream>

namespace chopmark::cli {
namespace {

std::string shown(const QString& text)
{
    return text.isEmpty() ? std::string("（无）") : shownLine(text.toStdString());
}

} // namespace

int runVerifyCommand(const CommandLine& command, Console& console)
{
    QFile file(QString::fromStdString(command.verify));
    if (!file.open(QIODevice::ReadOnly)) {
        console.err << kProgramPrefix << "无法读取文档 " << shownInQuotes(command.verify) << "\n";
        return kExitFailed;
    }
    const sign::Verification verification = sign::verifyPdf(file.readAll());
    if (!verification.error.isEmpty()) {
        console.err << kProgramPrefix << shownText(command.verify) << "：" << shown(verification.error) << '\n';
        return kExitFailed;
    }
    if (verification.signatures.empty()) {
        console.err << kProgramPrefix << shownText(command.verify) << "：文档中没有签名\n";
        return kExitFailed;
    }
    int number = 0;
    for (const sign::SignatureCheck& check : verification.signatures) {
        console.out << (number == 0 ? "" : "\n");
        console.out << "签名 " << ++number << '\n'
                    << "  签名者：" << shown(check.signer) << '\n'
                    << "  签名时间：" << shown(check.time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")))
                    << '\n'
                    << "  理由：" << shown(check.reason) << '\n'
                    << "  地点：" << shown(check.location) << '\n'
                    << "  文档：";
        if (!check.intact)
            console.out << "签名后已被改动，或签名已损坏\n";
        else if (!check.wholeDocument)
            console.out << "签名所覆盖的部分未被改动，其后又有追加的内容\n";
        else
            console.out << "签名后未被改动\n";
        console.out << "  证书链："
                    << (check.trusted ? std::string("受系统信任") : "不受信任（" + shown(check.trust) + "）") << '\n';
    }
    console.out << std::flush;
    return verification.unchanged() ? kExitOk : kExitFailed;
}

} // namespace chopmark::cli
