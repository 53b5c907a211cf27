#pragma once

#include "pdf_stamp.h"
#include "seal_design.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace chopmark::designer {

enum class KeySource {
    CertificateFile, // PKCS#12
    Token, // PKCS#11: a key on a USB token
};

struct SigningChoice {
    KeySource source = KeySource::CertificateFile;
    QString certificateFile; // PKCS#12
    QByteArray certificatePassword; // handed over in an owner-only file, never on a command line
    QString pkcs11Module; // the token's PKCS#11 library
    QString tokenLabel;
    QString keyLabel;
    QByteArray pin; // as the certificate's password: in an owner-only file only
    bool certify = false; // a certification signature: only form filling and signatures after it
    QString timestampUrl; // an RFC 3161 time-stamp authority; empty for none
    bool ltv = false; // validation data in the document; only with a time-stamp
    QString reason;
    QString location;
};

struct HelperResult {
    QByteArray pdf; // stamped and signed; empty on a refusal
    QString error; // Chinese, when pdf is empty
};

// Stamps and signs through chopmark-render (beside this program, or on PATH):
// a token's PKCS#11 module, a vendor's library, is loaded only into that
// short-lived process, and the window signs exactly as the command line
// does. The design, the document and the password or PIN go to it through
// files in an owner-only temporary folder, wiped and removed before this
// returns; nothing goes through a shell.
[[nodiscard]] HelperResult stampAndSign(
    const design::SealDesign& design, const stamp::StampRequest& request, const SigningChoice& signing);

// chopmark-render's options for the key and the signature, without the
// file the password or PIN is read from (which stampAndSign adds): never a
// secret, so that they can be shown and checked.
[[nodiscard]] QStringList signingArguments(const SigningChoice& signing);

} // namespace chopmark::designer
