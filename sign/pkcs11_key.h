#pragma once

#include "signing_key.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace chopmark::sign {

struct Pkcs11Request {
    QString module; // the token's PKCS#11 module (.so)
    QString tokenLabel; // the token whose label this is
    QString keyLabel; // the private key whose CKA_LABEL this is
    QByteArray pin; // never shown, never kept past the signing
    // The certificate chain (PEM) when the token does not hold the
    // certificate; otherwise the token's certificate with the key's CKA_ID
    // (or, failing that, its label) is read from the token.
    std::optional<QString> certificateChainFile;
};

// A key on a PKCS#11 token (a UKey), called through the module's own
// interface: the module is loaded, the token found by its label, the user
// logged in with the PIN, and the key found by its label. Refused in
// Chinese: a module that does not load or is not PKCS#11, no token with the
// label (the labels found are named), a wrong or locked PIN, no such key, no
// certificate for it, a certificate whose public key is not the key's.
// The session stays open (and logged in) as long as the key lives.
[[nodiscard]] KeyLoad loadPkcs11Key(const Pkcs11Request& request);

} // namespace chopmark::sign
