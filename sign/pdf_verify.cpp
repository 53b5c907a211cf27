#include "pdf_verify.h"

#include <poppler/qt6/poppler-form.h>
#include <poppler/qt6/poppler-qt6.h>

#include <memory>

namespace chopmark::sign {
namespace {

QString trustProblem(Poppler::SignatureValidationInfo::CertificateStatus status)
{
    using Info = Poppler::SignatureValidationInfo;
    switch (status) {
    case Info::CertificateTrusted:
        return {};
    case Info::CertificateUntrustedIssuer:
        return QStringLiteral("签发者不受信任");
    case Info::CertificateUnknownIssuer:
        return QStringLiteral("证书链不通向系统信任的根证书");
    case Info::CertificateRevoked:
        return QStringLiteral("证书已被吊销");
    case Info::CertificateExpired:
        return QStringLiteral("签名时证书不在有效期内");
    case Info::CertificateGenericError:
    case Info::CertificateNotVerified:
        break;
    }
    return QStringLiteral("证书无法核验");
}

} // namespace

bool Verification::unchanged() const
{
    if (!error.isEmpty() || signatures.empty())
        return false;
    bool wholeCovered = false;
    for (const SignatureCheck& check : signatures) {
        if (!check.intact)
            return false;
        wholeCovered = wholeCovered || check.wholeDocument;
    }
    return wholeCovered;
}

Verification verifyPdf(const QByteArray& pdf)
{
    Verification result;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->isLocked()) {
        result.error
            = document ? QStringLiteral("文档已加密，无法核验") : QStringLiteral("文档无法打开：不是 PDF 文件或已损坏");
        return result;
    }
    const auto options
        = Poppler::FormFieldSignature::ValidateOptions(Poppler::FormFieldSignature::ValidateVerifyCertificate
            | Poppler::FormFieldSignature::ValidateWithoutOCSPRevocationCheck);
    for (const std::unique_ptr<Poppler::FormFieldSignature>& field : document->signatures()) {
        if (field->signatureType() == Poppler::FormFieldSignature::UnsignedSignature)
            continue;
        const Poppler::SignatureValidationInfo info = field->validate(options, QDateTime::currentDateTime());
        SignatureCheck check;
        check.signer = info.signerName();
        check.time = QDateTime::fromSecsSinceEpoch(info.signingTime());
        check.reason = info.reason();
        check.location = info.location();
        check.intact = info.signatureStatus() == Poppler::SignatureValidationInfo::SignatureValid;
        check.wholeDocument = check.intact && info.signsTotalDocument();
        check.trust = trustProblem(info.certificateStatus());
        check.trusted = check.trust.isEmpty();
        result.signatures.push_back(std::move(check));
    }
    return result;
}

} // namespace chopmark::sign
