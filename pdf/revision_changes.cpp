/*
 * Cuts a file at an earlier length, opens both the cut and the whole with qpdf, and sorts what
 * differs into kinds that a permission level can be tested against. The cross-reference tables
 * tell which old objects were written again. The catalog, the pages with their annotations, and
 * the form fields are then judged in turn, and what they explain goes into one set of accounted
 * ids. The last pass looks at rewritten objects outside that set, so it has to run after the
 * others have filled it.
 */
#include "revision_changes.h"

#include "pdf_open.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <map>
#include <set>

namespace chopmark::pdf {
namespace {

using Ids = std::set<QPDFObjGen>;

// Compares where two tables place an object, not its content. Type 1 is an object at a file
// offset, type 2 one packed in an object stream. An incremental update appends, so a rewritten
// object gets a new offset even when its text is the same.
bool sameEntry(const QPDFXRefEntry& a, const QPDFXRefEntry& b)
{
    if (a.getType() != b.getType())
        return false;
    if (a.getType() == 1)
        return a.getOffset() == b.getOffset();
    if (a.getType() == 2)
        return a.getObjStreamNumber() == b.getObjStreamNumber() && a.getObjStreamIndex() == b.getObjStreamIndex();
    return true;
}

// Objects of the older revision that a later one wrote again, including
// those whose object stream was written again.
Ids rewritten(QPDF& before, QPDF& after)
{
    // Only ids of the older table can end up in the result. An object that first appears later is
    // not reported here, which is why changesAfter finds new annotations by comparing /Annots
    // arrays instead.
    const std::map<QPDFObjGen, QPDFXRefEntry> old = before.getXRefTable();
    const std::map<QPDFObjGen, QPDFXRefEntry> now = after.getXRefTable();
    Ids result;
    std::set<int> rewrittenStreams;
    for (const auto& [id, entry] : old) {
        const auto later = now.find(id);
        if (later != now.end() && !sameEntry(entry, later->second)) {
            result.insert(id);
            rewrittenStreams.insert(id.getObj());
        }
    }
    // A packed object keeps its stream number and index when the stream is written again under the
    // same number, so sameEntry sees no change. If stream 20 moved, an object at index 3 of stream
    // 20 is added here.
    for (const auto& [id, entry] : old)
        if (entry.getType() == 2 && rewrittenStreams.count(entry.getObjStreamNumber()))
            result.insert(id);
    return result;
}

// Every indirect object reachable from start, at most limit of them.
void reach(QPDFObjectHandle start, Ids& into, std::size_t limit = 100000)
{
    std::vector<QPDFObjectHandle> work { start };
    // The limit counts from what the set already holds: with 5 ids and a limit of 10000, the walk
    // stops at 10005. The explicit stack keeps deep nesting off the call stack.
    const std::size_t end = into.size() + limit;
    while (!work.empty() && into.size() < end) {
        QPDFObjectHandle object = work.back();
        work.pop_back();
        // An id already in the set is not entered again, which ends cycles. It also means that
        // whatever the caller put in beforehand stops the walk at that point.
        if (object.isIndirect() && !into.insert(object.getObjGen()).second)
            continue;
        if (object.isArray())
            for (QPDFObjectHandle item : object.aitems())
                work.push_back(item);
        else if (object.isDictionary() || object.isStream()) {
            // /Parent and /P point back up to the field's parent or the page. Following them would
            // pull the page tree into the set, and its objects would then count as accounted for.
            QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
            for (auto& [key, value] : dictionary.ditems())
                if (key != "/Parent" && key != "/P")
                    work.push_back(value);
        }
    }
}

std::string withoutKeys(QPDFObjectHandle dictionary, std::initializer_list<const char*> keys)
{
    if (!dictionary.isDictionary())
        return dictionary.unparse();
    // The keys are removed from a shallow copy, so the open document stays as it was. Nested
    // indirect objects are written as references such as 12 0 R: this text shows that a reference
    // changed, while a rewritten target shows up through rewritten().
    QPDFObjectHandle copy = dictionary.shallowCopy();
    for (const char* key : keys)
        copy.removeKey(key);
    return copy.unparse();
}

bool isSignatureField(QPDFObjectHandle field)
{
    // /FT can be inherited, so the nearest ancestor that has it decides. The bound of 32 steps
    // also ends a /Parent chain that loops.
    for (int depth = 0; depth < 32 && field.isDictionary(); ++depth) {
        QPDFObjectHandle type = field.getKey("/FT");
        if (type.isName())
            return type.isNameAndEquals("/Sig");
        field = field.getKey("/Parent");
    }
    return false;
}

bool isAnnotation(QPDFObjectHandle object)
{
    if (!object.isDictionary())
        return false;
    // /Type is optional in an annotation, so a /Subtype name together with a /Rect array is
    // accepted as well.
    return object.getKey("/Type").isNameAndEquals("/Annot")
        || (object.getKey("/Subtype").isName() && object.getKey("/Rect").isArray());
}

} // namespace

// Reads only the flags and the disallowed list, not error, so a caller has to look at error first.
// The security store does not count at any level. Under permission 2 a filled field and a new
// signature pass, but a stamp fails; under 3 the stamp passes too.
bool RevisionChanges::allowedUnder(std::optional<int> certification) const
{
    if (!disallowed.isEmpty())
        return false;
    if (!certification)
        return true;
    if (*certification <= 1)
        return !signatures && !formFields && !annotations;
    if (*certification == 2)
        return !annotations;
    return true;
}

QString RevisionChanges::summary() const
{
    QStringList parts;
    if (signatures)
        parts << QStringLiteral("签名");
    if (formFields)
        parts << QStringLiteral("表单");
    if (annotations)
        parts << QStringLiteral("注释");
    if (securityStore)
        parts << QStringLiteral("验证数据（DSS）");
    parts << disallowed;
    return parts.isEmpty() ? QStringLiteral("无") : parts.join(QStringLiteral("、"));
}

RevisionChanges changesAfter(const QByteArray& whole, long long revisionLength)
{
    RevisionChanges result;
    if (revisionLength <= 0 || revisionLength > whole.size()) {
        result.error = QStringLiteral("签名所覆盖的范围超出了文件");
        return result;
    }
    // Nothing follows the revision, so there is nothing to compare and neither copy needs opening.
    if (revisionLength == whole.size())
        return result;
    // Later revisions are appended, so the first revisionLength bytes are the file as it stood
    // then.
    const QByteArray prefix = whole.left(revisionLength);
    const OpenedPdf before = openPdf(prefix, {}, "signed revision");
    const OpenedPdf after = openPdf(whole, {}, "document");
    if (!before.pdf || !after.pdf) {
        result.error = QStringLiteral("签名时的文档无法打开");
        return result;
    }
    try {
        QPDF& old = *before.pdf;
        QPDF& now = *after.pdf;
        const Ids changed = rewritten(old, now);

        Ids securityStore;
        if (now.getRoot().getKey("/DSS").isDictionary())
            reach(now.getRoot().getKey("/DSS"), securityStore);
        // /AcroForm and /DSS are left out because each has its own check below; any other
        // difference in the catalog is disallowed.
        if (withoutKeys(old.getRoot(), { "/AcroForm", "/DSS" }) != withoutKeys(now.getRoot(), { "/AcroForm", "/DSS" }))
            result.disallowed << QStringLiteral("文档目录");
        // unparseResolved writes out the dictionary even where the catalog holds only a reference,
        // so a store rewritten under the same number still differs.
        if (old.getRoot().getKey("/DSS").unparseResolved() != now.getRoot().getKey("/DSS").unparseResolved())
            result.securityStore = true;

        std::vector<QPDFPageObjectHelper> oldPages = QPDFPageDocumentHelper(old).getAllPages();
        std::vector<QPDFPageObjectHelper> newPages = QPDFPageDocumentHelper(now).getAllPages();
        if (oldPages.size() != newPages.size())
            result.disallowed << QStringLiteral("页数");
        // From here on, an id in this set is one whose rewriting is explained or judged elsewhere.
        // The catalog belongs in it because its keys were compared above.
        Ids accounted = securityStore;
        accounted.insert(now.getRoot().getObjGen());
        QPDFObjectHandle form = now.getRoot().getKey("/AcroForm");
        if (form.isIndirect())
            accounted.insert(form.getObjGen());
        if (form.getKey("/Fields").isIndirect())
            accounted.insert(form.getKey("/Fields").getObjGen());
        if (withoutKeys(old.getRoot().getKey("/AcroForm"), { "/Fields", "/SigFlags", "/DR", "/DA" })
            != withoutKeys(form, { "/Fields", "/SigFlags", "/DR", "/DA" }))
            result.formFields = true;

        // Only pages present in both revisions are paired; a differing page count has already been
        // reported.
        for (std::size_t i = 0; i < std::min(oldPages.size(), newPages.size()); ++i) {
            QPDFObjectHandle oldPage = oldPages[i].getObjectHandle();
            QPDFObjectHandle newPage = newPages[i].getObjectHandle();
            accounted.insert(newPage.getObjGen());
            // A page must keep its object id and, apart from /Annots, its own entries. A content
            // stream rewritten under its old number passes here and is caught by the last loop.
            if (oldPage.getObjGen() != newPage.getObjGen()
                || withoutKeys(oldPage, { "/Annots" }) != withoutKeys(newPage, { "/Annots" }))
                result.disallowed << QStringLiteral("第 %1 页").arg(i + 1);
            QPDFObjectHandle oldAnnots = oldPage.getKey("/Annots");
            QPDFObjectHandle newAnnots = newPage.getKey("/Annots");
            if (newAnnots.isIndirect())
                accounted.insert(newAnnots.getObjGen());
            std::set<QPDFObjGen> before;
            if (oldAnnots.isArray())
                for (QPDFObjectHandle annotation : oldAnnots.aitems())
                    before.insert(annotation.getObjGen());
            std::set<QPDFObjGen> kept;
            if (newAnnots.isArray()) {
                for (QPDFObjectHandle annotation : newAnnots.aitems()) {
                    // With annotations 10 and 11 before and 10 and 12 now, 12 is new, 10 counts
                    // only if it was rewritten, and 11 is found missing from kept after this loop.
                    const bool isNew = !before.count(annotation.getObjGen());
                    const bool isChanged = changed.count(annotation.getObjGen()) > 0;
                    kept.insert(annotation.getObjGen());
                    if (annotation.isIndirect()) {
                        accounted.insert(annotation.getObjGen());
                        // Its appearance is part of it.
                        reach(annotation.getKey("/AP"), accounted, 10000);
                        if (annotation.getKey("/Parent").isIndirect())
                            accounted.insert(annotation.getKey("/Parent").getObjGen());
                    }
                    if (!isNew && !isChanged)
                        continue;
                    const bool widget = annotation.getKey("/Subtype").isNameAndEquals("/Widget");
                    if (widget && isSignatureField(annotation))
                        result.signatures = true;
                    else if (widget)
                        result.formFields = true;
                    else
                        result.annotations = true;
                }
            }
            for (const QPDFObjGen& id : before)
                if (!kept.count(id))
                    result.annotations = true;
        }
        // Fields without a widget on a page, and signature dictionaries.
        QPDFObjectHandle fields = form.getKey("/Fields");
        if (fields.isArray()) {
            Ids fieldObjects;
            for (QPDFObjectHandle field : fields.aitems())
                reach(field, fieldObjects, 10000);
            for (const QPDFObjGen& id : fieldObjects) {
                // Widgets seen on a page were judged there, so only rewritten objects still
                // unaccounted for are looked at.
                if (!changed.count(id) || accounted.count(id))
                    continue;
                QPDFObjectHandle object = now.getObject(id);
                if (object.isDictionary()
                    && (object.hasKey("/FT") || object.hasKey("/T") || object.hasKey("/ByteRange"))) {
                    accounted.insert(id);
                    if (isSignatureField(object) || object.hasKey("/ByteRange"))
                        result.signatures = true;
                    else
                        result.formFields = true;
                }
            }
        }
        // What remains was rewritten without a place in the checks above. Loose annotations still
        // count as annotations, and everything else but object streams is disallowed.
        for (const QPDFObjGen& id : changed) {
            if (accounted.count(id))
                continue;
            QPDFObjectHandle object = now.getObject(id);
            if (isAnnotation(object)) {
                result.annotations = true;
                continue;
            }
            // An object stream written again holds objects judged one by one.
            if (object.isStream() && object.getDict().getKey("/Type").isNameAndEquals("/ObjStm"))
                continue;
            result.disallowed << QStringLiteral("对象 %1").arg(id.getObj());
            // The list ends at its ninth entry, earlier ones included: one page entry leaves room
            // for eight objects. The verdict is settled by then.
            if (result.disallowed.size() > 8)
                break;
        }
        if (neededRepair(now) || neededRepair(old))
            result.disallowed << QStringLiteral("文件结构（需要修复）");
    } catch (const std::exception&) {
        // Flags set before the exception stay in the result, so they may be incomplete whenever
        // error is set.
        result.error = QStringLiteral("文档已损坏，无法比较签名后的改动");
    }
    result.disallowed.removeDuplicates();
    return result;
}

} // namespace chopmark::pdf
