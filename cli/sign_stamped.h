#pragma once

#include "render_command.h"

#include "pdf_stamp.h"

#include <QByteArray>

namespace chopmark::cli {

// Signs a document just stamped, the seal left out of the stamping being
// the signature widget's appearance: on the first stamped page, or for the
// cross-page seal its slice on the last page. The key comes from --sign (a
// PKCS#12 file), --sign-key with --sign-cert (PEM) or --pkcs11 (a token);
// its password or PIN from --sign-password-file, --sign-password (never a
// PIN) or a prompt on the terminal, and is never shown. Replaces pdf with
// the signed document and returns kExitOk, or reports why not (status 1).
[[nodiscard]] int signStamped(const CommandLine& command, const stamp::SignatureSeal& seal, const QByteArray& sealPdf,
    const stamp::StampRequest& request, QByteArray& pdf, Console& console);

} // namespace chopmark::cli
