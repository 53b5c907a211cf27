#pragma once

#include "render_command.h"

#include "pdf_stamp.h"
#include "signing_key.h"

#include <QByteArray>

namespace chopmark::cli {

// The key that signs the stamped documents: from --sign (a PKCS#12 file),
// --sign-key with --sign-cert (PEM) or --pkcs11 (a token); its password or
// PIN from --sign-password-file, --sign-password (never a PIN) or a prompt
// on the terminal, asked once and never shown. Loaded once for every
// document of a batch.
[[nodiscard]] sign::KeyLoad loadSigningKey(const SignOptions& options);

// Signs a document just stamped, the seal left out of the stamping being
// the signature widget's appearance: on the first stamped page, or for the
// cross-page seal its slice on the last page. Replaces pdf with the signed
// document and returns true, or gives why not in error (one line).
[[nodiscard]] bool signStampedWith(sign::SigningKey& key, const SignOptions& options, const stamp::SignatureSeal& seal,
    const QByteArray& sealPdf, const stamp::StampRequest& request, QByteArray& pdf, std::string& error);

} // namespace chopmark::cli
