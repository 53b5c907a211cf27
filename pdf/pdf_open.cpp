/*
 * Opens PDF bytes with qpdf and turns each failure into a message for the user. openPdf() checks
 * for emptiness and a header first, then lets a document from quietPdf() parse the bytes. Warnings
 * gathered on the way stay in the document until neededRepair() asks for them.
 */
#include "pdf_open.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>

namespace chopmark::pdf {
namespace {

// Readers accept a header anywhere in the first kilobyte.
constexpr qsizetype kHeaderWindow = 1024;

} // namespace

std::shared_ptr<QPDF> quietPdf()
{
    auto pdf = std::make_shared<QPDF>();
    // A logger of its own, so that silencing it leaves qpdf's shared default logger alone.
    auto logger = QPDFLogger::create();
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    logger->setInfo(logger->discard());
    pdf->setLogger(logger);
    pdf->setSuppressWarnings(true);
    return pdf;
}

OpenedPdf openPdf(const QByteArray& bytes, const QByteArray& password, const char* name)
{
    if (bytes.isEmpty())
        return { nullptr, QStringLiteral("文件是空的，不是 PDF 文件") };
    if (!bytes.left(kHeaderWindow).contains("%PDF-"))
        return { nullptr, QStringLiteral("不是 PDF 文件") };
    auto pdf = quietPdf();
    try {
        pdf->processMemoryFile(name, bytes.constData(), static_cast<size_t>(bytes.size()),
            password.isEmpty() ? nullptr : password.constData());
    } catch (const QPDFExc& e) {
        // One error code covers a missing and a wrong password; whether one was given tells them
        // apart.
        if (e.getErrorCode() == qpdf_e_password)
            return { nullptr,
                password.isEmpty() ? QStringLiteral("文档已加密，请给出打开它的密码")
                                   : QStringLiteral("密码不对，无法打开这份加密的文档") };
        return { nullptr, QStringLiteral("PDF 文件已损坏，无法修复") };
    } catch (const std::exception&) {
        return { nullptr, QStringLiteral("PDF 文件已损坏，无法修复") };
    }
    return { std::move(pdf), {} };
}

bool neededRepair(QPDF& pdf)
{
    // A key looked up in something that is not a dictionary is a warning
    // too (qpdf_e_object), and says nothing of the file.
    bool damaged = false;
    // getWarnings() also empties qpdf's list, so a second call sees only newer warnings.
    for (const QPDFExc& warning : pdf.getWarnings())
        damaged = damaged || warning.getErrorCode() == qpdf_e_damaged_pdf || warning.getErrorCode() == qpdf_e_pages;
    return damaged;
}

} // namespace chopmark::pdf
