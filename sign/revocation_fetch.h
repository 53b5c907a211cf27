#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace chopmark::sign {

struct RevocationData {
    std::vector<QByteArray> crls; // DER, each once
    std::vector<QByteArray> ocspResponses; // DER OCSPResponse, each once
    QString error; // one Chinese line when something named could not be fetched
};

// Fetches, for each certificate of the chain (signer first, then its
// issuers, DER) that is not self-signed, the revocation data it names: the
// CRL at the first of its CRL distribution points (http or https) that
// answers, checked to be a CRL signed by the certificate's issuer (which
// must be in the chain), or, when it names no CRL, an OCSP response from the
// responder its authority information access names. A certificate that
// names neither needs nothing. An address that does not answer, answers
// with an error or with something else is an error naming it.
[[nodiscard]] RevocationData fetchRevocation(const std::vector<QByteArray>& chain);

} // namespace chopmark::sign
