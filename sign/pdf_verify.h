#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace chopmark::sign {

struct SignatureCheck {
    QString signer; // the certificate's common name
    QDateTime time; // the signing time the signature states (not proof of it)
    QString reason;
    QString location;
    bool intact = false; // the bytes it signed are unchanged and its data is sound
    bool wholeDocument = false; // it covers the whole file: nothing was added after it
    bool trusted = false; // its certificate chain ends in a root trusted for signing (chain_trust.h)
    QString trust; // why not trusted, in Chinese; empty when trusted
};

struct Verification {
    std::vector<SignatureCheck> signatures; // in the document's order
    QString error; // the document does not open; Chinese
    // Every signature intact, and nothing added after the last of them.
    [[nodiscard]] bool unchanged() const;
};

// Checks every signature of a PDF document with Poppler, and its chain with
// NSS against the trust of trustDatabase(), without looking up revocation on
// the network.
[[nodiscard]] Verification verifyPdf(const QByteArray& pdf);

} // namespace chopmark::sign
