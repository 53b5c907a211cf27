#pragma once

#include "ofd_document.h"
#include "ofd_package.h"

#include <QByteArray>
#include <QDateTime>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace chopmark::ofd {

inline constexpr char kSm3Oid[] = "1.2.156.10197.1.401";
inline constexpr char kSm2WithSm3Oid[] = "1.2.156.10197.1.501";

// Where a signature's seal shows: one per page (a cross-page seal has one
// on each of its pages, clipped to its slice).
struct StampAnnotDraft {
    int pageIndex = 0;
    QRectF boundaryMm; // the whole seal's box, page coordinates
    std::optional<QRectF> clipMm; // in the seal's own coordinates (0,0 at its top-left)
};

struct SignatureDraft {
    QString providerName; // "chopmark"
    QString providerVersion;
    QDateTime time; // UTC
    std::vector<StampAnnotDraft> stamps;
    bool seal = true; // Type="Seal"; false for "Sign"
};

// A signature's files laid out, before the signing itself.
struct PreparedSignature {
    QString signatureXmlPath; // "Doc_0/Signs/Sign_1/Signature.xml", as put into the package
    QByteArray signatureXml; // its exact bytes: what the signature's data hash covers
    QString signedValuePath; // where SES_Signature's DER goes (not yet in the package)
    QString error; // one Chinese line
};

// Adds a signature's entry: Signatures.xml made or extended (MaxSignId
// raised), OFD.xml pointed to it when it was not, then Signature.xml
// written with a Reference (SM3, base64) for every file of the package
// except Signatures.xml and the new signature's own files, its StampAnnots
// (PageRef the page's ID) and the SignedValue path. Only new files and
// Signatures.xml (and OFD.xml when it named no Signatures.xml) change.
[[nodiscard]] PreparedSignature prepareSignature(
    Package& package, OfdDocument& document, const SignatureDraft& draft, const QString& shownName);

// One signature as a reader finds it.
struct SignatureFiles {
    QString id;
    QString type; // "Seal" or "Sign"
    QString signatureXmlPath;
    QByteArray signatureXml;
    QString checkMethod; // References/@CheckMethod as written ("1.2.156.10197.1.401", "SM3", ...)
    QString signatureMethod;
    QString dateTime; // SignatureDateTime as written
    QString providerName;
    struct Reference {
        QString fileRef; // as written
        QString path; // resolved entry name; empty when it leaves the package
        QByteArray checkValue; // decoded from base64
    };
    std::vector<Reference> references;
    struct Stamp {
        QString pageRef;
        QRectF boundaryMm;
        std::optional<QRectF> clipMm;
    };
    std::vector<Stamp> stamps;
    QString signedValuePath; // resolved; empty when missing
    QByteArray signedValue;
    QString error; // why this signature's files cannot be read (the others still are)
};

[[nodiscard]] std::vector<SignatureFiles> readSignatures(
    const Package& package, const OfdDocument& document, const QString& shownName);

} // namespace chopmark::ofd
