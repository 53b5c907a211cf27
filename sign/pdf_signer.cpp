#include "pdf_signer.h"

#include "library_noise.h"
#include "nss_database.h"

#include <poppler/qt6/poppler-form.h>
#include <poppler/qt6/poppler-qt6.h>

#include <QColor>
#include <QFile>

#include <memory>

namespace chopmark::sign {
namespace {

constexpr double kMmPerPoint = 25.4 / 72;

// Poppler reserves room for the signature by making a trial one first and
// refuses to write a real one of any other length. RSA signatures all have
// the key's length; ECDSA and DSA ones vary by a byte or two with the random
// number of each signing, and come out as long as the trial about one time
// in three. So many tries leave fewer than one failure in two million.
constexpr int kTriesForVaryingSignatures = 32;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The certificate to sign with: the one whose private key the database now
// holds. Nothing when the PKCS#12 file brought certificates only.
std::optional<Poppler::CertificateInfo> signingCertificate()
{
    const QVector<Poppler::CertificateInfo> certificates = Poppler::getAvailableSigningCertificates();
    if (certificates.isEmpty())
        return std::nullopt;
    return certificates.front();
}

QString validityProblem(const Poppler::CertificateInfo& certificate, const QDateTime& now)
{
    const QString name = certificate.subjectInfo(Poppler::CertificateInfo::CommonName);
    if (certificate.validityEnd().isValid() && certificate.validityEnd() < now)
        return QStringLiteral("证书“%1”已于 %2 过期（确要使用请加 --allow-expired）")
            .arg(name, certificate.validityEnd().toUTC().toString(QStringLiteral("yyyy-MM-dd")));
    if (certificate.validityStart().isValid() && certificate.validityStart() > now)
        return QStringLiteral("证书“%1”要到 %2 才生效（确要使用请加 --allow-expired）")
            .arg(name, certificate.validityStart().toUTC().toString(QStringLiteral("yyyy-MM-dd")));
    return {};
}

} // namespace

std::vector<QSizeF> pageSizesMm(const QByteArray& pdf, const QByteArray& password)
{
    std::vector<QSizeF> sizes;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf, password, password);
    if (!document || document->isLocked())
        return sizes;
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page(document->page(i));
        sizes.push_back(page ? page->pageSizeF() * kMmPerPoint : QSizeF());
    }
    return sizes;
}

SignResult signPdf(const QByteArray& pdf, const SignRequest& request)
{
    if (!Poppler::hasNSSSupport())
        return { {}, QStringLiteral("这个 Poppler 没有 NSS 支持，无法签名") };
    const std::unique_ptr<Poppler::Document> document
        = Poppler::Document::loadFromData(pdf, request.documentPassword, request.documentPassword);
    if (!document)
        return { {}, QStringLiteral("文档无法打开，不能签名") };
    if (document->isLocked())
        return { {}, QStringLiteral("文档已加密，请给出打开它的密码") };
    if (request.page < 1 || request.page > document->numPages())
        return { {}, QStringLiteral("第 %1 页不存在：文档只有 %2 页").arg(request.page).arg(document->numPages()) };
    const std::unique_ptr<Poppler::Page> page(document->page(request.page - 1));
    const QSizeF pageMm = page->pageSizeF() * kMmPerPoint;
    if (pageMm.isEmpty())
        return { {}, QStringLiteral("第 %1 页没有大小，不能签名").arg(request.page) };

    // Removed on every way out of this function, signed or refused.
    TemporaryNssDatabase database;
    if (!database.error().isEmpty())
        return { {}, database.error() };
    if (const QString problem = database.importPkcs12(request.certificateFile, request.certificatePassword);
        !problem.isEmpty())
        return { {}, problem };
    Poppler::setNSSDir(database.nssName());
    quietNssShutdown();
    const std::optional<Poppler::CertificateInfo> certificate = signingCertificate();
    if (!certificate)
        return { {}, QStringLiteral("证书文件“%1”中没有私钥，不能用来签名").arg(request.certificateFile) };
    if (!request.allowExpired) {
        if (const QString problem = validityProblem(*certificate, request.now); !problem.isEmpty())
            return { {}, problem };
    }

    const QString output = database.folder() + QStringLiteral("/signed.pdf");
    Poppler::PDFConverter::NewSignatureData data;
    data.setCertNickname(certificate->nickName());
    data.setPage(request.page - 1);
    // Poppler takes the rectangle as parts of the page as shown.
    const QRectF& field = request.fieldMm;
    data.setBoundingRectangle(QRectF(field.x() / pageMm.width(), field.y() / pageMm.height(),
        field.width() / pageMm.width(), field.height() / pageMm.height()));
    data.setReason(request.reason);
    data.setLocation(request.location);
    data.setDocumentUserPassword(request.documentPassword);
    data.setDocumentOwnerPassword(request.documentPassword);
    // The seal is the signature's picture: the field itself draws nothing
    // over it. Poppler insists on some text and a colour for it.
    data.setSignatureText(QStringLiteral(" "));
    data.setFontColor(QColor(255, 0, 0));
    data.setFontSize(1);
    data.setBackgroundColor(QColor(0, 0, 0, 0));
    data.setBorderColor(QColor(0, 0, 0, 0));
    data.setBorderWidth(0);

    const bool lengthVaries = certificate->publicKeyType() == Poppler::CertificateInfo::EcKey
        || certificate->publicKeyType() == Poppler::CertificateInfo::DsaKey;
    const int tries = lengthVaries ? kTriesForVaryingSignatures : 1;
    bool signedOnce = false;
    {
        // A failed try's English line would read as the outcome; ours says it.
        const QuietStandardError quiet;
        for (int i = 0; i < tries && !signedOnce; ++i) {
            // A fresh document for every try: nothing of a failed one stays.
            const std::unique_ptr<Poppler::Document> fresh
                = Poppler::Document::loadFromData(pdf, request.documentPassword, request.documentPassword);
            if (!fresh)
                break;
            const std::unique_ptr<Poppler::PDFConverter> converter = fresh->pdfConverter();
            converter->setOutputFileName(output);
            converter->setPDFOptions(converter->pdfOptions() | Poppler::PDFConverter::WithChanges);
            signedOnce = converter->sign(data);
        }
    }
    if (!signedOnce)
        return { {}, QStringLiteral("签名失败：证书或文档无法用来签名") };
    QByteArray signedPdf = readAll(output);
    if (signedPdf.isEmpty())
        return { {}, QStringLiteral("签名失败：签好的文档无法读回") };
    return { std::move(signedPdf), {} };
}

} // namespace chopmark::sign
