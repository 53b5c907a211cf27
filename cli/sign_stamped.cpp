#include "sign_stamped.h"

#include "password_prompt.h"
#include "pdf_signer.h"
#include "progress.h"
#include "shown_text.h"
#include "stamp_options.h"

#include <QString>

#include <ostream>

namespace chopmark::cli {
namespace {

struct Field {
    int page = 0; // counted from 1; 0 when the pages do not resolve
    QRectF rectMm;
};

// Where the seal lies, as the stamping engine put it.
Field sealField(const stamp::StampRequest& request, const std::vector<QSizeF>& pages)
{
    const stamp::PageList list = request.mode == stamp::StampMode::Straddle && request.pages.isEmpty()
        ? stamp::PageList::all()
        : request.pages;
    const stamp::PageNumbers numbers = stamp::resolvePageList(list, static_cast<int>(pages.size()));
    if (numbers.pages.empty())
        return {};
    const QSizeF seal = request.sealBoxMm.size();
    if (request.mode == stamp::StampMode::Whole) {
        const int page = numbers.pages.front();
        return { page, QRectF(request.centreMm - QPointF(seal.width() / 2, seal.height() / 2), seal) };
    }
    const int page = numbers.pages.back();
    const QSizeF size = pages[static_cast<std::size_t>(page - 1)];
    const double slice = seal.width() / static_cast<double>(numbers.pages.size());
    const double middle = request.straddleYMm.value_or(size.height() / 2);
    return { page, QRectF(size.width() - slice, middle - seal.height() / 2, slice, seal.height()) };
}

} // namespace

int signStamped(const CommandLine& command, const stamp::StampRequest& request, QByteArray& pdf, Console& console)
{
    const SignOptions& options = command.sign;
    sign::SignRequest signing;
    signing.certificateFile = QString::fromStdString(*options.certificate);
    if (options.passwordFile) {
        const SecretRead secret = readSecretFile(*options.passwordFile);
        if (!secret.secret) {
            console.err << kProgramPrefix << secret.error << '\n';
            return kExitFailed;
        }
        signing.certificatePassword = QByteArray::fromStdString(*secret.secret);
    } else if (options.password) {
        signing.certificatePassword = QByteArray::fromStdString(*options.password);
    } else if (const std::optional<std::string> typed
        = askPassword("证书 " + shownText(*options.certificate) + " 的密码：")) {
        signing.certificatePassword = QByteArray::fromStdString(*typed);
    }
    signing.documentPassword = request.password.toUtf8();
    signing.reason = QString::fromStdString(options.reason.value_or(std::string()));
    signing.location = QString::fromStdString(options.location.value_or(std::string()));
    signing.allowExpired = options.allowExpired;

    const Field field = sealField(request, sign::pageSizesMm(pdf, signing.documentPassword));
    if (field.page == 0) {
        console.err << kProgramPrefix << "盖好章的文档无法打开，不能签名\n";
        return kExitFailed;
    }
    signing.page = field.page;
    signing.fieldMm = field.rectMm;
    const sign::SignResult result = sign::signPdf(pdf, signing);
    signing.certificatePassword.fill('\0');
    if (!result.ok()) {
        console.err << kProgramPrefix << shownLine(result.error.toStdString()) << '\n';
        return kExitFailed;
    }
    pdf = result.pdf;
    return kExitOk;
}

} // namespace chopmark::cli
