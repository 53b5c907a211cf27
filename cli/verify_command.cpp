/*
 * Checks the signatures of a document and prints a Chinese report on each. runVerifyCommand reads
 * the whole file and either passes it to verifyOfdDocument or handles it as a PDF itself. Both
 * paths number the signatures from 1 and print them with describeOfd or describe. Reports go to
 * console.out; the reasons for having no report go to console.err. The exit status comes from the
 * verification result, not from the printed text.
 */
#include "verify_command.h"

#include "eseal_report.h"
#include "ofd_open.h"
#include "ofd_verify.h"
#include "pdf_verify.h"
#include "progress.h"
#include "shown_text.h"

#include <QFile>

#include <ostream>

namespace chopmark::cli {
namespace {

// Strings from the document go through here before printing. An empty one becomes "（无）", so a
// label is not left without a value; shown({}) is used for just that.
std::string shown(const QString& text)
{
    return text.isEmpty() ? std::string("（无）") : shownLine(text.toStdString());
}

// Converts to UTC first, so the literal suffix is true whatever zone the value carries: 08:00 at
// +08:00 prints as 00:00 UTC. An invalid time formats as an empty string and shows as "（无）".
std::string utcTime(const QDateTime& time)
{
    return shown(time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")));
}

std::string certificationText(int permission)
{
    switch (permission) {
    case 1:
        return "认证签名，不允许任何改动";
    case 2:
        return "认证签名，允许填表和签名";
    // Takes 3 and also any other number, so an unexpected level gets the text of the loosest one.
    default:
        return "认证签名，允许填表、签名和注释";
    }
}

void describe(const sign::SignatureCheck& check, int number, Console& console)
{
    std::ostream& out = console.out;
    out << "签名 " << number << "（" << shown(check.fieldName) << "）\n"
        << "  签名者：" << shown(check.signer) << '\n'
        << "  声称的签名时间：" << (check.claimedTime ? utcTime(*check.claimedTime) : shown({})) << '\n';
    // The time is printed even when the timestamp is invalid, but only a valid one is said to
    // count as the signing time.
    if (check.timestamped) {
        out << "  时间戳：" << utcTime(check.timestampTime)
            << (check.timestampValid ? std::string("（有效，以此为签名时间）")
                                     : "（无效：" + shown(check.timestampProblem) + "）")
            << '\n';
    } else {
        out << "  时间戳：无\n";
    }
    out << "  级别：" << shown(check.level) << '\n'
        << "  理由：" << shown(check.reason) << '\n'
        << "  地点：" << shown(check.location) << '\n'
        << "  覆盖：第 " << check.revision << " 个修订版（共 " << check.revisions << " 个）\n"
        << "  签名：";
    if (check.intact)
        out << "完好，所签的内容未被改动\n";
    else
        out << "无效（" << shown(check.problem) << "）\n";
    out << "  其后的改动：";
    // The error is tested first, so that a comparison that could not be made is not printed as "no
    // changes".
    if (!check.later.error.isEmpty())
        out << "无法判断（" << shown(check.later.error) << "）\n";
    else if (!check.later.any())
        out << "无\n";
    else
        out << shown(check.later.summary()) << (check.laterAllowed ? "（允许的改动）" : "（不允许的改动）") << '\n';
    // No certification value means an ordinary approval signature. The text in trust is printed
    // only when the chain is not trusted, as the reason.
    out << "  认证：" << (check.certification ? certificationText(*check.certification) : std::string("否（批准签名）"))
        << '\n'
        << "  证书链：" << (check.trusted ? std::string("受系统信任") : "不受信任（" + shown(check.trust) + "）")
        << '\n';
}

void describeOfd(const eseal::OfdSignatureReport& report, int number, Console& console)
{
    std::ostream& out = console.out;
    out << "签章 " << number << "（ID " << shown(report.id) << "，类型 " << shown(report.type) << "）\n";
    // The checks made so far are still listed, but the report stops before the signer and seal
    // details and concludes "cannot be verified" instead of valid or invalid.
    if (!report.notCheckable.isEmpty()) {
        for (const eseal::OfdCheck& check : report.checks)
            out << "  " << shown(check.what) << "：" << (check.holds ? "成立" : "不成立") << "（" << shown(check.detail)
                << "）\n";
        out << "  结论：无法验证（" << shown(report.notCheckable) << "）\n";
        return;
    }
    out << "  签名者：" << shown(report.signer) << '\n'
        << "  签名时间：" << (report.time ? shown(eseal::shownTime(*report.time)) : shown({})) << '\n'
        << "  印章名称：" << shown(report.sealName) << '\n'
        << "  印章编码：" << shown(report.sealId) << '\n';
    if (report.version != 0)
        out << "  电子签章数据版本：" << report.version << '\n';
    for (const eseal::OfdCheck& check : report.checks)
        out << "  " << shown(check.what) << "：" << (check.holds ? "成立" : "不成立") << "（" << shown(check.detail)
            << "）\n";
    // The conclusion is taken from valid(), not worked out again from the lines printed above.
    out << "  结论：" << (report.valid() ? "有效" : "无效") << '\n';
}

int verifyOfdDocument(const std::string& path, const QByteArray& bytes, Console& console)
{
    const eseal::OfdVerification verification = eseal::verifyOfd(bytes, QString::fromStdString(shownText(path)));
    if (!verification.error.isEmpty()) {
        console.err << kProgramPrefix << shown(verification.error) << '\n';
        return kExitFailed;
    }
    // No signatures counts as a failure, so a script cannot mistake an unsigned document for one
    // that passed.
    if (verification.signatures.empty()) {
        console.err << kProgramPrefix << shownText(path) << "：文档中没有签章\n";
        return kExitFailed;
    }
    int number = 0;
    for (const eseal::OfdSignatureReport& report : verification.signatures) {
        // number still holds the count of reports already printed, so the blank line goes between
        // reports and not before the first. The call below raises it before use.
        console.out << (number == 0 ? "" : "\n");
        describeOfd(report, ++number, console);
    }
    console.out << std::flush;
    return verification.allValid() ? kExitOk : kExitFailed;
}

} // namespace

int runVerifyCommand(const CommandLine& command, Console& console)
{
    QFile file(QString::fromStdString(command.verify));
    if (!file.open(QIODevice::ReadOnly)) {
        console.err << kProgramPrefix << "无法读取文档 " << shownInQuotes(command.verify) << "\n";
        return kExitFailed;
    }
    const QByteArray bytes = file.readAll();
    // The content decides, not the file name, so a wrong extension does not change which checker
    // runs.
    if (eseal::looksLikeOfd(bytes))
        return verifyOfdDocument(command.verify, bytes, console);
    const sign::Verification verification = sign::verifyPdf(bytes);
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
        describe(check, ++number, console);
    }
    console.out << std::flush;
    // One status covers the whole document, whichever report was printed last.
    return verification.allHold() ? kExitOk : kExitFailed;
}

} // namespace chopmark::cli
