#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace chopmark::sign {

// The NSS database whose trust decides: the machine's (/etc/pki/nssdb)
// where there is one, otherwise the user's (~/.pki/nssdb, which Chromium and
// the GNOME tools share); empty when neither exists.
[[nodiscard]] QString trustDatabase();

// Whether a signer's certificate (DER) leads, now, through the
// intermediates given (those the signature carries), to a certificate that
// database trusts for signing, without asking the network about
// revocation. Empty when trusted, otherwise why not, in Chinese. The check
// runs in NSS's vfychain, so this process never loads NSS itself.
[[nodiscard]] QString chainProblem(const QByteArray& certificateDer, const std::vector<QByteArray>& intermediates = {});

} // namespace chopmark::sign
