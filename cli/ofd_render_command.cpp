/*
 * Draws the chosen pages of an OFD document to PNG files, or turns the whole document into one
 * PDF. runOfdDrawCommand opens the document once and lends the view to renderPages or writePdf,
 * which both save through writeOut. What can refuse the whole run is checked before the first file
 * is written; after that, a page that fails only changes the exit status. Messages go to
 * console.err, and listUnsupported comes last, without touching the status.
 */
#include "ofd_render_command.h"

#include "document_file.h"
#include "ofd_open.h"
#include "ofd_output.h"
#include "ofd_view.h"
#include "png_writer.h"
#include "progress.h"
#include "safe_write.h"
#include "seal_file.h"
#include "shown_text.h"
#include "system_error_text.h"

#include <QBuffer>

#include <cmath>
#include <memory>
#include <ostream>

namespace chopmark::cli {
namespace {

// What pageImage draws at most on a side.
constexpr double kMostDots = 20000;
// A document that uses many kinds of thing we cannot draw says so in a few
// lines, not a screenful.
constexpr int kMostListedParts = 20;

// A null view is the sign of failure, and the one callers test; error is meant to be read only
// then.
struct OpenedView {
    std::unique_ptr<ofdview::OfdView> view;
    std::string error; // whole, naming the document
};

OpenedView openView(const std::string& path)
{
    const ReadDocument read = readDocument(path);
    if (!read.error.empty())
        return { nullptr, read.error };
    // Checked before opening, so that a file of another kind is refused by a message of its own
    // rather than by the parser's.
    if (!eseal::looksLikeOfd(read.bytes))
        return { nullptr, shownText(path) + "：不是 OFD 文档" };
    ofdview::OfdView::Opened opened = ofdview::OfdView::open(read.bytes, QString::fromStdString(shownText(path)));
    if (!opened.view)
        return { nullptr, shownLine(opened.error.toStdString()) };
    return { std::move(opened.view), {} };
}

// Fills in every mark, not just the first: "p%p-%p.png" for page 3 gives "p3-3.png". A pattern
// without the mark comes back unchanged, and the number is not padded with zeros.
std::string pageFileName(const std::string& pattern, int page)
{
    std::string name;
    const std::string number = std::to_string(page);
    std::size_t from = 0;
    for (std::size_t at = pattern.find(kPageNumberMark); at != std::string::npos;
         at = pattern.find(kPageNumberMark, from)) {
        // For "out-%p.png", at is 4 and from is 0, so "out-" and the number are appended; from
        // then becomes 6 and ".png" is left for the last append.
        name.append(pattern, from, at - from).append(number);
        from = at + kPageNumberMark.size();
    }
    return name.append(pattern, from, std::string::npos);
}

bool writeOut(const std::string& path, const QByteArray& bytes, files::Durability durability, Console& console)
{
    // Zero means success; any other value is the error code that the message below is made from.
    const int error = files::writeFileSafely(
        path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), durability);
    if (error == 0)
        return true;
    console.err << kProgramPrefix
                << render::saveFailureMessage(QString::fromStdString(shownText(path)), error).toStdString() << '\n';
    return false;
}

// Prints nothing when all was drawn. With 25 parts, 20 are listed and the last line counts the
// other 5.
void listUnsupported(const ofdview::OfdView& view, const std::string& path, Console& console)
{
    const QStringList parts = view.unsupported();
    if (parts.isEmpty())
        return;
    console.err << kProgramPrefix << shownText(path) << "：以下内容未能画出：\n";
    for (int i = 0; i < parts.size() && i < kMostListedParts; ++i)
        console.err << "  " << shownLine(parts[i].toStdString()) << '\n';
    if (parts.size() > kMostListedParts)
        console.err << "  ……另有 " << parts.size() - kMostListedParts << " 项\n";
}

// Needs options.renderFrom and command.output to be set. Page numbers stay counted from 1 here, as
// the user gave them, and are lowered by one for each call on the view.
int renderPages(const CommandLine& command, const ofdview::OfdView& view, Console& console)
{
    const OfdDrawOptions& options = command.ofdDraw;
    const std::string& path = *options.renderFrom;
    const std::string& output = *command.output;
    const stamp::PageNumbers numbers
        = stamp::resolvePageList(options.pages.value_or(stamp::PageList::all()), view.pageCount());
    if (!numbers.error.isEmpty()) {
        console.err << kProgramPrefix << shownText(path) << "：" << shownLine(numbers.error.toStdString()) << '\n';
        return kExitFailed;
    }
    // Every page would land on the same file, each replacing the last.
    if (numbers.pages.size() > 1 && output.find(kPageNumberMark) == std::string::npos) {
        console.err << kProgramPrefix << "要画 " << numbers.pages.size() << " 页，-o 的文件名中要有 %p 代表页码，"
                    << "否则各页会写到同一个文件 " << shownInQuotes(output) << '\n';
        return kExitUsage;
    }
    // Refused before any file is written, so that a too large page leaves nothing half done.
    for (const int page : numbers.pages) {
        const QSizeF mm = view.pageSizeMm(page - 1);
        // There are 25.4 mm to an inch: at 150 dpi that is about 5.906 dots per mm, so a page 210
        // mm wide comes to 1240.16 and is counted as 1241 dots.
        const double dotsPerMm = options.dpi / 25.4;
        // The small subtraction keeps a rounding error from adding a dot: 20000.0000001 still
        // counts as 20000, not 20001.
        if (std::ceil(mm.width() * dotsPerMm - 1e-6) > kMostDots
            || std::ceil(mm.height() * dotsPerMm - 1e-6) > kMostDots) {
            // The limit is written out in this message, so it has to be changed together with
            // kMostDots.
            console.err << kProgramPrefix << shownText(path) << "：第 " << page << " 页在 " << options.dpi
                        << " dpi 下超过 20000 点，太大了；请用较小的 --dpi\n";
            return kExitFailed;
        }
    }
    const bool several = numbers.pages.size() > 1;
    files::DeferredSync deferredSync;
    int status = kExitOk;
    for (const int page : numbers.pages) {
        const QImage image = ofdview::pageImage(view, page - 1, options.dpi);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The PNG is made whole in memory first, so a page that fails here leaves its target file
        // untouched, and the remaining pages are still drawn.
        if (image.isNull() || !render::writePngImage(buffer, image)) {
            console.err << kProgramPrefix << shownText(path) << "：无法画出第 " << page << " 页\n";
            status = kExitFailed;
            continue;
        }
        const std::string target = pageFileName(output, page);
        // A single page is synced as it is written; with several, each file that was saved is
        // noted and the syncing is left to syncAll.
        if (!writeOut(target, png, several ? files::Durability::SyncLater : files::Durability::SyncEachFile, console))
            status = kExitFailed;
        else if (several)
            deferredSync.addFileAt(target);
    }
    // Runs even after some pages failed, so that those which were saved still reach the disk. An
    // error here fails the run although the files have been written.
    if (const int error = deferredSync.syncAll(); error != 0) {
        console.err << kProgramPrefix << "无法把文件写入磁盘：" << files::systemErrorReason(error, files::Access::Write)
                    << '\n';
        status = kExitFailed;
    }
    listUnsupported(view, path, console);
    return status;
}

// Needs pdfFrom and command.output to be set. An empty PDF counts as a failure even when no error
// came with it.
int writePdf(const CommandLine& command, const ofdview::OfdView& view, Console& console)
{
    const std::string& path = *command.ofdDraw.pdfFrom;
    const ofdview::PdfMade made = ofdview::documentPdf(view);
    if (!made.error.isEmpty() || made.pdf.isEmpty()) {
        console.err << kProgramPrefix
                    << (made.error.isEmpty() ? shownText(path) + "：无法生成 PDF" : shownLine(made.error.toStdString()))
                    << '\n';
        return kExitFailed;
    }
    if (!writeOut(*command.output, made.pdf, files::Durability::SyncEachFile, console))
        return kExitFailed;
    // The seals are drawn, but a PDF has no place for an OFD signature:
    // whoever reads the PDF must not take the picture for a checked seal.
    if (!view.document().signatures.empty())
        console.err << kProgramPrefix << "注意：OFD 的电子签章不能带到 PDF 中，印章的图像照样画出，但签名不再可验证\n";
    listUnsupported(view, path, console);
    return kExitOk;
}

} // namespace

int runOfdDrawCommand(const CommandLine& command, Console& console)
{
    const OfdDrawOptions& options = command.ofdDraw;
    // The path is picked by which option is set, the work below by command.action, so the two have
    // to agree.
    const std::string& path = options.renderFrom ? *options.renderFrom : *options.pdfFrom;
    const OpenedView opened = openView(path);
    if (!opened.view) {
        console.err << kProgramPrefix << opened.error << '\n';
        return kExitFailed;
    }
    return command.action == Action::RenderOfd ? renderPages(command, *opened.view, console)
                                               : writePdf(command, *opened.view, console);
}

} // namespace chopmark::cli
