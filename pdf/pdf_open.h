#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QPDF;

namespace chopmark::pdf {

// A qpdf document that says nothing on the terminal: its warnings are kept
// (QPDF::anyWarnings) but never printed.
[[nodiscard]] std::shared_ptr<QPDF> quietPdf();

struct OpenedPdf {
    std::shared_ptr<QPDF> pdf; // null on a refusal
    QString error; // one Chinese line when pdf is null
};

// Opens bytes (which must outlive the document: qpdf reads them in place)
// with the password, if any. Refused: not a PDF, damaged beyond repair, a
// missing or wrong password.
[[nodiscard]] OpenedPdf openPdf(const QByteArray& bytes, const QByteArray& password, const char* name = "document");

// True when qpdf had to repair something while reading since the last
// call: a document whose signatures cover bytes that a repair would move.
// Each call looks at the warnings since the one before.
[[nodiscard]] bool neededRepair(QPDF& pdf);

} // namespace chopmark::pdf
