#pragma once

#include "object_encryption.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QString>

#include <map>
#include <set>
#include <string>

namespace chopmark::pdf {

// Appends a revision to a document: the objects changed since it was
// opened and the new ones, with a cross-reference section (a table or a
// stream, as the document's last one) whose /Prev leads to the earlier
// ones. The original bytes stay the exact start of the result, so every
// signature over them still holds. In an encrypted document the objects
// written are encrypted as the document's own are.
//
// qpdf cannot tell which of the document's objects were changed, so the
// caller names them (changed()); objects made since opening
// (makeIndirectObject, copyForeignObject) are found by their numbers.
class IncrementalUpdate {
public:
    // pdf must have been opened from original, and not yet changed.
    IncrementalUpdate(QPDF& pdf, const QByteArray& original);

    // An indirect object of the original document that was changed.
    void changed(QPDFObjectHandle object);
    // A new object whose text the caller writes itself (between "obj" and
    // "endobj"), such as a signature dictionary whose byte ranges are
    // filled in afterwards; it must be an indirect object made since opening.
    void writeAs(QPDFObjectHandle object, std::string text);
    // A string token for such a text, stored as that object stores strings
    // (encrypted in an encrypted document).
    [[nodiscard]] std::string stringToken(QPDFObjectHandle object, const QByteArray& plain) const;

    struct Result {
        QByteArray bytes; // the original followed by the new revision
        std::map<int, qsizetype> offsets; // where each object written starts, by number
        QString error; // one Chinese line when bytes is empty
    };
    [[nodiscard]] Result write();

private:
    QPDF& pdf_;
    const QByteArray& original_;
    ObjectEncryption encryption_;
    int firstNewNumber_ = 1;
    std::set<QPDFObjGen> changed_;
    std::map<int, std::string> ownText_;
};

// Where the last cross-reference section starts (the number after the last
// startxref), or -1 when there is none.
[[nodiscard]] qsizetype lastCrossReference(const QByteArray& bytes);

} // namespace chopmark::pdf
