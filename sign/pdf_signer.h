#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace chopmark::sign {

struct SignRequest {
    QString certificateFile; // PKCS#12 (.p12, .pfx) with the signer's key and certificate
    QByteArray certificatePassword; // never shown, never kept past the signing
    QByteArray documentPassword; // opens an encrypted document; empty for none
    QString reason; // the signature's /Reason; may be empty
    QString location; // its /Location; may be empty
    int page = 1; // where the signature field goes, counted from 1
    // The field's rectangle (the seal's) in mm from the top-left corner of
    // the page as a viewer shows it.
    QRectF fieldMm;
    bool allowExpired = false; // sign even with a certificate past its end
    QDateTime now = QDateTime::currentDateTimeUtc(); // for the expiry check
};

struct SignResult {
    QByteArray pdf; // the signed document; empty on a refusal
    QString error; // one Chinese line when pdf is empty
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// The size of each page as a viewer shows it, in mm; empty when the
// document does not open with the password.
[[nodiscard]] std::vector<QSizeF> pageSizesMm(const QByteArray& pdf, const QByteArray& password);

// Signs the whole document with the key (RSA, EC or DSA) of the PKCS#12 file
// as a PDF signature (adbe.pkcs7.detached, SHA-256) whose invisible field lies over
// the seal, through Poppler and NSS: the file is imported into a temporary
// NSS database that is removed before this returns. Refused with a message
// and no output: a wrong password, a file that is not PKCS#12, a certificate
// without its private key, an expired or not yet valid certificate (unless
// allowExpired), a document that does not open, a page that does not exist.
// NSS opens one database per process: call this at most once per process.
[[nodiscard]] SignResult signPdf(const QByteArray& pdf, const SignRequest& request);

} // namespace chopmark::sign
