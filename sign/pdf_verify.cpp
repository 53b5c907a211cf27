#include "pdf_verify.h"

#include "chain_trust.h"
#include "library_noise.h"

#include <poppler/qt6/poppler-form.h>
#include <poppler/qt6/poppler-qt6.h>

#include <memory>

namespace chopmark::sign {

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
        quietNssShutdown();
        SignatureCheck check;
        check.signer = info.signerName();
        check.time = QDateTime::fromSecsSinceEpoch(info.signingTime());
        check.reason = info.reason();
        check.location = info.location();
        check.intact = info.signatureStatus() == Poppler::SignatureValidationInfo::SignatureValid;
        check.wholeDocument = check.intact && info.signsTotalDocument();
        // Not Poppler's answer on the chain: Poppler 22.12 reads NSS's last
        // error even when the check succeeded, so a trusted chain could show
        // as one that was not checked.
        check.trust = chainProblem(info.certificateInfo().certificateData());
        check.trusted = check.trust.isEmpty();
        result.signatures.push_back(std::move(check));
    }
    return result;
}

} // namespace chopmark::sign
