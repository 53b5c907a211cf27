#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace chopmark::eseal {

// One thing checked of a signature, and what was found.
struct OfdCheck {
    QString what; // "文件摘要", "Signature.xml 的摘要", "SM2 签名", ...
    bool holds = false;
    QString detail; // what failed (naming the file), or what held
};

struct OfdSignatureReport {
    QString id;
    QString type; // "Seal" or "Sign"
    QString signer; // the signer certificate's common name
    std::optional<QDateTime> time; // as the signature states it
    QString sealName;
    QString sealId;
    int version = 0; // of SES_Signature; 0 when there is none
    // Set when the signature carries nothing to check it by (a bare
    // signature value without a certificate): reported, never valid.
    QString notCheckable;
    std::vector<OfdCheck> checks;
    [[nodiscard]] bool valid() const;
};

struct OfdVerification {
    std::vector<OfdSignatureReport> signatures;
    QString error; // the document cannot be read
    [[nodiscard]] bool allValid() const;
};

// Checks every signature of an OFD document: the digests of the files it
// names, the digest of its Signature.xml, the SM2 signature, the seal
// maker's signature, the seal's validity and the signer certificate's at
// the signing time, and the signer among the seal's owners.
[[nodiscard]] OfdVerification verifyOfd(const QByteArray& bytes, const QString& shownName);

} // namespace chopmark::eseal
