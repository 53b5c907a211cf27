#pragma once

#include <QByteArray>
#include <QString>

namespace chopmark::sign {

// The NSS database whose trust decides: the machine's (/etc/pki/nssdb)
// where there is one, otherwise the user's (~/.pki/nssdb, which Chromium and
// the GNOME tools share); empty when neither exists.
[[nodiscard]] QString trustDatabase();

// Whether a signer's certificate (DER) leads, now, to a certificate that
// database trusts for signing, without asking the network about revocation.
// Empty when trusted, otherwise why not, in Chinese. The check runs in NSS's
// vfychain, a process of its own: after Poppler has checked a signature,
// the NSS of this process holds certificates whose memory Poppler freed.
[[nodiscard]] QString chainProblem(const QByteArray& certificateDer);

} // namespace chopmark::sign
