/*
 * Reads the signature fields, the security store and the certification level from a PDF, then
 * judges each signature by itself. A signature whose byte range is malformed gets no further than
 * that; for the others the covered bytes are cut out and checked against the CMS, the PAdES level
 * and the certificate chain are determined, and the revisions added later are compared with what
 * the certification allows. One bad signature does not stop the rest from being checked.
 */
#include "pdf_verify.h"

#include "chain_trust.h"
#include "cms_check.h"
#include "pdf_open.h"
#include "signature_fields.h"

#include <QCryptographicHash>

namespace chopmark::sign {
namespace {

// Where each revision of the file ends: after each %%EOF and its line end.
std::vector<long long> revisionEnds(const QByteArray& bytes)
{
    std::vector<long long> ends;
    // A marker at 100 followed by CR LF ends its revision at 107. The search goes on right behind
    // the marker, so each is counted once.
    for (qsizetype at = bytes.indexOf("%%EOF"); at >= 0; at = bytes.indexOf("%%EOF", at + 5)) {
        qsizetype end = at + 5;
        while (end < bytes.size() && (bytes[end] == '\r' || bytes[end] == '\n'))
            ++end;
        ends.push_back(end);
    }
    return ends;
}

// /M as written (D:YYYYMMDDHHmmSS+HH'mm'), any of its tail left out.
std::optional<QDateTime> pdfDate(QString text)
{
    if (text.startsWith(QLatin1String("D:")))
        text = text.mid(2);
    if (text.size() < 4)
        return std::nullopt;
    // A part that is cut off or is not a number takes its fallback, so "2024" alone reads as 1
    // January 2024, 00:00:00. An unreadable year falls back to 0, which QDate rejects.
    const auto part = [&](int at, int length, int fallback) {
        bool ok = false;
        const int value = text.mid(at, length).toInt(&ok);
        return text.size() >= at + length && ok ? value : fallback;
    };
    const QDate date(part(0, 4, 0), part(4, 2, 1), part(6, 2, 1));
    const QTime time(part(8, 2, 0), part(10, 2, 0), part(12, 2, 0));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (text.size() > 14 && (text[14] == '+' || text[14] == '-')) {
        const int hours = part(15, 2, 0);
        const int minutes = text.size() >= 20 ? part(18, 2, 0) : 0;
        // The offset says how far local time is ahead of UTC, so it is subtracted: 08:00:00+08'00'
        // gives 28800 seconds and 00:00 UTC. Without a sign at this place the time is taken as
        // UTC.
        offset = (hours * 3600 + minutes * 60) * (text[14] == '-' ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

// The range is two pairs of offset and length. The caller checks it against the file's size first.
QByteArray signedBytes(const QByteArray& pdf, const pdf::SignatureField& field)
{
    const auto& r = field.byteRange;
    return pdf.mid(r[0], r[1]) + pdf.mid(r[2], r[3]);
}

// Climbs the levels in order and stops at the first condition that fails, so a time-stamp that
// does not verify leaves the signature at B-B whatever the store holds.
QString levelOf(const pdf::SignatureField& field, const CmsCheck& cms, const pdf::SecurityStore& store)
{
    if (field.subFilter != "ETSI.CAdES.detached")
        return QStringLiteral("非 PAdES（%1）").arg(QString::fromLatin1(field.subFilter));
    // The baseline keeps the claimed time in /M, so a signing-time attribute in the CMS rules it
    // out just as a missing signing-certificate-v2 does.
    if (!cms.hasSigningCertificateV2 || cms.hasSigningTime)
        return QStringLiteral("非 PAdES 基线（CAdES）");
    if (!cms.hasTimestamp || !cms.timestampValid)
        return QStringLiteral("B-B");
    // Entries of the store's /VRI are named by the SHA-1 of the signature's /Contents in
    // upper-case hex. Lacking such an entry, certificates together with at least one CRL or OCSP
    // response also count.
    const QByteArray key = QCryptographicHash::hash(field.contents, QCryptographicHash::Sha1).toHex().toUpper();
    const bool validationData
        = store.vriKeys.count(key) > 0 || (store.certificates > 0 && store.crls + store.ocsps > 0);
    return validationData ? QStringLiteral("B-LT") : QStringLiteral("B-T");
}

} // namespace

// A document without signatures gives false, so true means that at least one was checked.
bool Verification::allHold() const
{
    if (!error.isEmpty() || signatures.empty())
        return false;
    for (const SignatureCheck& check : signatures)
        if (!check.holds())
            return false;
    return true;
}

Verification verifyPdf(const QByteArray& bytes)
{
    Verification result;
    pdf::OpenedPdf opened = pdf::openPdf(bytes, {});
    if (!opened.pdf) {
        // An encrypted document is recognised by the word for password in openPdf's message;
        // rewording that message would turn this case into the other one.
        result.error = opened.error.contains(QStringLiteral("密码"))
            ? QStringLiteral("文档已加密，无法核验")
            : QStringLiteral("文档无法打开：不是 PDF 文件或已损坏");
        return result;
    }
    std::vector<pdf::SignatureField> fields;
    pdf::SecurityStore store;
    std::optional<int> certification;
    try {
        fields = pdf::signatureFields(*opened.pdf);
        store = pdf::securityStore(*opened.pdf);
        certification = pdf::certificationPermission(*opened.pdf);
    } catch (const std::exception&) {
        result.error = QStringLiteral("文档无法打开：不是 PDF 文件或已损坏");
        return result;
    }
    const std::vector<long long> ends = revisionEnds(bytes);
    for (const pdf::SignatureField& field : fields) {
        SignatureCheck check;
        check.fieldName = field.fieldName;
        check.reason = field.reason;
        check.location = field.location;
        check.subFilter = QString::fromLatin1(field.subFilter);
        check.claimedTime = pdfDate(field.claimedTime);
        check.certification = field.docMdpPermission;
        check.revisions = static_cast<int>(ends.size());
        // Counts the revisions that end within the covered bytes, with two bytes of slack for a
        // line end left outside the range. With ends at 1000 and 2500, a signature covering 998
        // bytes still signs revision 1.
        for (long long end : ends)
            if (end <= field.coveredLength() + 2)
                ++check.revision;

        const auto& r = field.byteRange;
        // The range is tested first because the two lookups use its numbers as positions. On
        // failure intact stays false, so holds() is false as well.
        if (!field.wellFormedRange(bytes.size()) || bytes.at(r[1]) != '<' || bytes.at(r[2] - 1) != '>') {
            check.problem = QStringLiteral("签名的字节范围不对：它没有覆盖除签名本身以外的整个修订版");
        } else {
            const CmsCheck cms = checkCmsSignature(field.contents, signedBytes(bytes, field));
            check.signer = cms.signerName;
            check.intact = cms.intact;
            check.problem = cms.problem;
            check.timestamped = cms.hasTimestamp;
            check.timestampValid = cms.timestampValid;
            check.timestampProblem = cms.timestampProblem;
            check.timestampTime = cms.timestampTime;
            check.level = levelOf(field, cms, store);
            if (!cms.signerCertificate.isEmpty()) {
                // Trust is reported on its own and does not enter holds(): an intact signature
                // from an unknown root still holds.
                check.trust = chainProblem(cms.signerCertificate, cms.certificates);
                check.trusted = check.trust.isEmpty();
            } else {
                check.trust = QStringLiteral("签名中没有签名者的证书");
            }
            // The signed range must end where a revision ends, and the
            // /Contents gap must be the signature's own string.
            check.wholeDocument = field.coveredLength() == bytes.size();
            check.later = pdf::changesAfter(bytes, field.coveredLength());
            // When the later changes cannot be worked out they count as disallowed. Otherwise the
            // document's certification decides, not the permission of this field.
            if (!check.later.error.isEmpty())
                check.laterAllowed = false;
            else
                check.laterAllowed = check.later.allowedUnder(certification);
        }
        result.signatures.push_back(std::move(check));
    }
    return result;
}

} // namespace chopmark::sign
