#pragma once

#include "revision_changes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace chopmark::sign {

struct SignatureCheck {
    QString fieldName;
    QString signer; // the certificate's common name
    std::optional<QDateTime> claimedTime; // /M: the time the signer states (not proof of it)
    QString reason;
    QString location;
    QString subFilter;
    bool intact = false; // the bytes it signed are unchanged and its data is sound
    QString problem; // why not intact, in Chinese

    // The time-stamp on the signature value, when there is one.
    bool timestamped = false;
    bool timestampValid = false;
    QString timestampProblem;
    QDateTime timestampTime; // the TSA's time, UTC

    QString level; // "B-B", "B-T", "B-LT", or what the signature is when it is not PAdES
    int revision = 0; // the revision it signs, counted from 1
    int revisions = 0; // how many the document has
    bool wholeDocument = false; // it covers the whole file: nothing was added after it
    pdf::RevisionChanges later; // what the revisions after it changed
    bool laterAllowed = true; // those changes are ones its document's permissions allow
    std::optional<int> certification; // the DocMDP permission, when it certifies the document

    bool trusted = false; // its certificate chain ends in a root trusted for signing (chain_trust.h)
    QString trust; // why not trusted, in Chinese; empty when trusted

    // Intact, its time-stamp (if any) valid, and nothing disallowed after it.
    [[nodiscard]] bool holds() const { return intact && (!timestamped || timestampValid) && laterAllowed; }
};

struct Verification {
    std::vector<SignatureCheck> signatures; // in revision order
    QString error; // the document does not open; Chinese
    // Every signature holds.
    [[nodiscard]] bool allHold() const;
};

// Checks every signature of a PDF document: its CMS with OpenSSL over the
// bytes it covers, its time-stamp, what changed after it, and its chain
// with NSS against the trust of trustDatabase(), without looking up
// revocation on the network.
[[nodiscard]] Verification verifyPdf(const QByteArray& pdf);

} // namespace chopmark::sign
