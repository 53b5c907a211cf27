#pragma once

#include "seal_annotation.h"
#include "signing_key.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace chopmark::sign {

struct SignRequest {
    SigningKey* key = nullptr; // the signer's key and certificate
    QByteArray documentPassword; // opens an encrypted document; empty for none
    QString reason; // the signature's /Reason; may be empty
    QString location; // its /Location; may be empty
    int page = 1; // where the signature's widget goes, counted from 1
    // The seal the widget shows: a one-page PDF on see-through paper, and
    // where its page goes on the document's page.
    QByteArray sealPdf;
    pdf::FormPlacement placement;
    bool inkBlend = false;
    // A certification signature (DocMDP, P=2: form filling and signatures
    // allowed after it); only the first signature of a document can be one.
    bool certify = false;
    QString timestampUrl; // an RFC 3161 time-stamp authority; empty for none
    bool longTerm = false; // B-LT: the chain and its revocation data in a DSS (needs timestampUrl)
    bool allowExpired = false; // sign even with a certificate past its end
    QDateTime now = QDateTime::currentDateTimeUtc(); // the claimed time (/M) and the expiry check
};

struct SignResult {
    QByteArray pdf; // the signed document; empty on a refusal
    QString error; // one Chinese line when pdf is empty
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// Signs the whole document as PAdES baseline wants it (ETSI.CAdES.detached,
// SHA-256, signing-certificate-v2, the time in /M) in a revision appended to
// it, so that earlier signatures still hold: a signature field whose widget
// shows the seal at its place and true size, and, with a time-stamp
// authority, a time-stamp on the signature value (B-T); with longTerm a
// further revision holds the Document Security Store (B-LT). Refused with a
// message and no output: a certificate past its dates (unless
// allowExpired), a document that does not open (an encrypted one without
// its password), whose owner forbids signing, would need repair or is
// certified against any change, a certification asked for on
// a document already signed, a page that does not exist, a time-stamp or
// revocation data that cannot be had.
[[nodiscard]] SignResult signPdf(const QByteArray& pdf, const SignRequest& request);

} // namespace chopmark::sign
