#pragma once

#include "render_command.h"

#include "pdf_stamp.h"

#include <QByteArray>

namespace chopmark::cli {

// Signs a document just stamped as request says, with the certificate of
// --sign, its field over the seal: on the first stamped page, or for the
// cross-page seal over its slice on the last page. The certificate's
// password comes from --sign-password-file, --sign-password or a prompt on
// the terminal, in that order, and is never shown. Replaces pdf with the
// signed document and returns kExitOk, or reports why not (status 1).
[[nodiscard]] int signStamped(
    const CommandLine& command, const stamp::StampRequest& request, QByteArray& pdf, Console& console);

} // namespace chopmark::cli
