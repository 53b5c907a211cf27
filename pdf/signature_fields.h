#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <set>
#include <vector>

namespace chopmark::pdf {

// A signature of a document as its dictionary states it.
struct SignatureField {
    QString fieldName; // the field's full name
    QByteArray subFilter; // "ETSI.CAdES.detached", "adbe.pkcs7.detached", ...
    std::array<long long, 4> byteRange {}; // offset and length of the two signed stretches
    QByteArray contents; // the /Contents string as stored (the CMS and its zero padding)
    QString reason;
    QString location;
    QString claimedTime; // /M as written, D:YYYYMMDDHHmmSS...
    // Certification: the DocMDP permission (1, 2 or 3) of a certifying signature.
    std::optional<int> docMdpPermission;
    QPDFObjGen dictionary; // the signature dictionary's object
    int page = 0; // the page of its widget, counted from 1; 0 when it has none

    // Where the signed bytes end: the file as it was when signed.
    [[nodiscard]] long long coveredLength() const { return byteRange[2] + byteRange[3]; }
    // The byte range is one whole file but for the /Contents string.
    [[nodiscard]] bool wellFormedRange(long long fileSize) const;
};

// Every signed signature field of the document, in the order of the bytes
// they cover (the revision they sign). Unsigned fields are left out.
[[nodiscard]] std::vector<SignatureField> signatureFields(QPDF& pdf);

// The document's certification, if any: the permission of /Perms /DocMDP.
[[nodiscard]] std::optional<int> certificationPermission(QPDF& pdf);

// True when the document carries a signature (a signed field or a
// certification) that an edit in place would break.
[[nodiscard]] bool carriesSignatures(QPDF& pdf);

// Names of the top-level form fields, to find one that is free.
[[nodiscard]] std::set<std::string> fieldNames(QPDF& pdf);

// The Document Security Store's VRI keys (upper-case hex SHA-1 of each
// signature's /Contents) and whether it holds certificates and revocation
// data at all.
struct SecurityStore {
    bool present = false;
    std::set<QByteArray> vriKeys;
    int certificates = 0;
    int crls = 0;
    int ocsps = 0;
};
[[nodiscard]] SecurityStore securityStore(QPDF& pdf);

} // namespace chopmark::pdf
