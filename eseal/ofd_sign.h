#pragma once

#include "pdf_stamp.h"
#include "signing_key.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace chopmark::eseal {

struct OfdSignRequest {
    stamp::StampRequest place; // the document and where the seal shows (whole, found places or cross-page)
    QByteArray eseal; // the electronic seal (SESeal DER) as its file holds it
    QDateTime now; // UTC: the signing time
    bool allowExpired = false; // sign with a seal or certificate outside its validity, saying so
};

struct OfdSignResult {
    QByteArray ofd; // empty on a refusal
    QString error; // one Chinese line
    QStringList warnings; // what --allow-expired let through
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// Signs an OFD document with an electronic seal: one signature of type Seal
// (SES_Signature version 4, SM2 with SM3) over every file of the document
// but Signatures.xml, whose StampAnnots show the seal's own picture at its
// size, one per page (the cross-page seal's slices clipped). Only new files
// and Signatures.xml change (and OFD.xml when it named no signatures yet),
// so earlier signatures still hold. Refused: a seal that cannot be read or
// whose maker's signature fails, a key that is not SM2, a signer who is not
// one of the seal's owners, a seal or certificate not valid at now (unless
// allowExpired), and whatever placing the seal refuses.
[[nodiscard]] OfdSignResult signOfd(const OfdSignRequest& request, sign::SigningKey& key, const QString& shownName);

} // namespace chopmark::eseal
