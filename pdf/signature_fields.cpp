/*
 * Reads what a document states about its signatures, its form field names and its validation data,
 * without verifying any of it. signatureFields first maps annotation objects to page numbers, then
 * walks the form tree with collect, which passes names and field types down from parent to child,
 * and finally sorts by covered length. Certification is read separately from the catalog's /Perms,
 * and docMdpOf reads the permission for both paths.
 */
#include "signature_fields.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <map>

namespace chopmark::pdf {
namespace {

// Form trees deeper than this are broken or hostile.
constexpr int kDeepestField = 32;

QString textOf(QPDFObjectHandle value)
{
    // getUTF8Value decodes either PDF text encoding. Anything but a string gives a null QString.
    return value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString();
}

std::optional<int> docMdpOf(QPDFObjectHandle signature)
{
    QPDFObjectHandle references = signature.getKey("/Reference");
    if (!references.isArray())
        return std::nullopt;
    // The first DocMDP reference decides and later ones are not read. Values outside the range are
    // clamped: 0 becomes 1 and 7 becomes 3.
    for (QPDFObjectHandle reference : references.aitems()) {
        if (!reference.isDictionary() || !reference.getKey("/TransformMethod").isNameAndEquals("/DocMDP"))
            continue;
        QPDFObjectHandle p = reference.getKey("/TransformParams").getKey("/P");
        // Without /P the permission is 2.
        return p.isInteger() ? std::clamp(static_cast<int>(p.getIntValue()), 1, 3) : 2;
    }
    return std::nullopt;
}

// Handles a field's kids first, then the field itself. The depth limit and the shared seen set
// keep a looping or repeated tree from recursing without end or reporting an indirect field twice.
void collect(QPDFObjectHandle field, const QString& parentName, bool parentIsSignature,
    const std::map<QPDFObjGen, int>& widgetPages, std::vector<SignatureField>& out, int depth,
    std::set<QPDFObjGen>& seen)
{
    if (!field.isDictionary() || depth > kDeepestField)
        return;
    if (field.isIndirect() && !seen.insert(field.getObjGen()).second)
        return;
    const QString partial = textOf(field.getKey("/T"));
    // Partial names are joined with dots: "form" and "sig1" give "form.sig1". A kid without /T,
    // such as a bare widget, keeps its parent's name.
    const QString name = parentName.isEmpty() ? partial : partial.isEmpty() ? parentName : parentName + '.' + partial;
    // /FT is inherited, so a field without its own takes its parent's answer.
    const bool isSignature
        = field.getKey("/FT").isName() ? field.getKey("/FT").isNameAndEquals("/Sig") : parentIsSignature;
    QPDFObjectHandle kids = field.getKey("/Kids");
    if (kids.isArray()) {
        for (QPDFObjectHandle kid : kids.aitems())
            collect(kid, name, isSignature, widgetPages, out, depth + 1, seen);
    }
    // Unlike /FT, /V is taken from this field alone, so a signature held by a parent is not
    // repeated for each of its kids.
    QPDFObjectHandle value = field.getKey("/V");
    if (!isSignature || !value.isDictionary())
        return;
    QPDFObjectHandle range = value.getKey("/ByteRange");
    QPDFObjectHandle contents = value.getKey("/Contents");
    if (!range.isArray() || range.getArrayNItems() != 4 || !contents.isString())
        return;
    SignatureField signature;
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = range.getArrayItem(i);
        // A -1 in any of the four places makes wellFormedRange fail, so a malformed number needs
        // no separate error.
        signature.byteRange[static_cast<std::size_t>(i)] = item.isInteger() ? item.getIntValue() : -1;
    }
    signature.fieldName = name;
    // qpdf names include the leading slash, which substr(1) drops.
    signature.subFilter = value.getKey("/SubFilter").isName()
        ? QByteArray::fromStdString(value.getKey("/SubFilter").getName().substr(1))
        : QByteArray();
    const std::string raw = contents.getStringValue();
    // The contents are binary and may hold zero bytes, so the size is passed explicitly.
    signature.contents = QByteArray(raw.data(), static_cast<qsizetype>(raw.size()));
    signature.reason = textOf(value.getKey("/Reason"));
    signature.location = textOf(value.getKey("/Location"));
    signature.claimedTime = textOf(value.getKey("/M"));
    signature.docMdpPermission = docMdpOf(value);
    signature.dictionary = value.getObjGen();
    if (field.isIndirect()) {
        const auto page = widgetPages.find(field.getObjGen());
        if (page != widgetPages.end())
            signature.page = page->second;
    }
    out.push_back(std::move(signature));
}

} // namespace

bool SignatureField::wellFormedRange(long long fileSize) const
{
    const auto& r = byteRange;
    // The second stretch must start beyond the end of the first, leaving a gap. In a file of 9500
    // bytes, 0 1000 9000 500 passes, as 9000 + 500 is 9500. A longer file passes too: later
    // revisions may follow the signed bytes.
    return r[0] == 0 && r[1] > 0 && r[2] > r[1] && r[3] >= 0 && r[2] + r[3] <= fileSize;
}

std::vector<SignatureField> signatureFields(QPDF& pdf)
{
    std::vector<SignatureField> result;
    QPDFObjectHandle fields = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
    if (!fields.isArray())
        return result;
    std::map<QPDFObjGen, int> widgetPages;
    int number = 0;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        ++number;
        QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
        if (!annots.isArray())
            continue;
        for (QPDFObjectHandle annotation : annots.aitems())
            if (annotation.isIndirect())
                widgetPages.emplace(annotation.getObjGen(), number);
    }
    std::set<QPDFObjGen> seen;
    for (QPDFObjectHandle field : fields.aitems())
        collect(field, {}, false, widgetPages, result, 0, seen);
    // A smaller covered length means an earlier revision. Signatures covering the same length keep
    // their order in the form.
    std::stable_sort(result.begin(), result.end(),
        [](const SignatureField& a, const SignatureField& b) { return a.coveredLength() < b.coveredLength(); });
    return result;
}

std::optional<int> certificationPermission(QPDF& pdf)
{
    QPDFObjectHandle signature = pdf.getRoot().getKey("/Perms").getKey("/DocMDP");
    if (!signature.isDictionary())
        return std::nullopt;
    // A certifying signature dictionary without a DocMDP reference still counts as a
    // certification, with permission 2.
    return docMdpOf(signature).value_or(2);
}

bool carriesSignatures(QPDF& pdf)
{
    return certificationPermission(pdf).has_value() || !signatureFields(pdf).empty();
}

std::set<std::string> fieldNames(QPDF& pdf)
{
    std::set<std::string> names;
    QPDFObjectHandle fields = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
    if (!fields.isArray())
        return names;
    // Kids are not visited: a new top-level field only has to differ from the names at its own
    // level.
    for (QPDFObjectHandle field : fields.aitems())
        if (field.isDictionary() && field.getKey("/T").isString())
            names.insert(field.getKey("/T").getUTF8Value());
    return names;
}

SecurityStore securityStore(QPDF& pdf)
{
    SecurityStore store;
    QPDFObjectHandle dss = pdf.getRoot().getKey("/DSS");
    if (!dss.isDictionary())
        return store;
    store.present = true;
    const auto count = [&](const char* key) {
        QPDFObjectHandle list = dss.getKey(key);
        return list.isArray() ? list.getArrayNItems() : 0;
    };
    store.certificates = count("/Certs");
    store.crls = count("/CRLs");
    store.ocsps = count("/OCSPs");
    QPDFObjectHandle vri = dss.getKey("/VRI");
    if (vri.isDictionary())
        for (const std::string& key : vri.getKeys())
            store.vriKeys.insert(QByteArray::fromStdString(key.substr(1)).toUpper());
    return store;
}

} // namespace chopmark::pdf
