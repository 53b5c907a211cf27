/*
 * Takes a seal off a scan and writes it in the format the output's name asks for. The scan is
 * read, the seal extracted, its size checked, and the chosen format built in memory; only then is
 * the output touched. Each step that fails prints one line on err and ends the command with the
 * failed status, and the line on out comes after a successful write.
 */
#include "extract_command.h"

#include "design_json.h"
#include "extracted_design.h"
#include "extracted_files.h"
#include "progress.h"
#include "safe_write.h"
#include "scan_reader.h"
#include "seal_extraction.h"
#include "seal_file.h"
#include "shown_text.h"

#include <QFileInfo>

#include <ostream>

namespace chopmark::cli {
namespace {

extract::ExtractRequest requestOf(const ExtractOptions& options)
{
    extract::ExtractRequest request;
    request.colour = options.ink == ExtractInk::Blue ? extract::InkColour::Blue
        : options.ink == ExtractInk::Auto            ? extract::InkColour::Auto
                                                     : extract::InkColour::Red;
    request.diameterMm = options.diameterMm;
    // A width alone gives a square box: 40 becomes 40 × 40 mm.
    if (options.widthMm)
        request.sizeMm = QSizeF(*options.widthMm, options.heightMm.value_or(*options.widthMm));
    request.scanDpi = options.scanDpi;
    return request;
}

// The measures are rounded to one decimal for the message only. A round seal is told by its width
// alone; the square case leaves the switch for the last return.
QString shapeWords(const extract::ExtractedSeal& seal)
{
    const QString width = QString::number(seal.sizeMm.width(), 'f', 1);
    switch (seal.shape) {
    case extract::SealShape::Round:
        return QStringLiteral("圆形印章，外径 %1 毫米").arg(width);
    case extract::SealShape::Oval:
        return QStringLiteral("椭圆形印章，%1 × %2 毫米").arg(width, QString::number(seal.sizeMm.height(), 'f', 1));
    case extract::SealShape::Square:
        break;
    }
    return QStringLiteral("方形印章，%1 × %2 毫米").arg(width, QString::number(seal.sizeMm.height(), 'f', 1));
}

} // namespace

int runExtractCommand(const CommandLine& command, Console& console)
{
    const ExtractOptions& options = command.extract;
    const std::string& path = *options.scan;
    const std::string& output = *command.output;
    QString error;
    const extract::Scan scan = extract::readScan(QString::fromStdString(path), options.page, &error);
    if (scan.image.isNull()) {
        console.err << kProgramPrefix << shownLine(error.toStdString()) << '\n';
        return kExitFailed;
    }
    const extract::ExtractedSeal seal = extract::extractSeal(scan, requestOf(options));
    QString problem = seal.error;
    // An unknown size replaces the extractor's own error, because this text names the options that
    // help. The size check runs only when neither fault was found.
    if (seal.sizeUnknown)
        problem = QStringLiteral(
            "无法得知印章的实际大小：图片没有写明扫描的分辨率，请用 --diameter 给出印章的外径（毫米），"
            "或用 --scan-dpi 给出扫描的分辨率");
    else if (problem.isEmpty())
        problem = extract::sealSizeProblem(seal);
    if (!problem.isEmpty()) {
        console.err << kProgramPrefix << shownText(path) << "：" << shownLine(problem.toStdString()) << '\n';
        return kExitFailed;
    }

    // Only the last ending is dropped: lease.v2.png gives lease.v2. The PNG takes no name.
    const QString name = QFileInfo(QString::fromStdString(path)).completeBaseName();
    QByteArray bytes;
    // Dereferenced unchecked, so the output's name must already be known to have one of the four
    // endings.
    switch (*extractOutputOf(output)) {
    case ExtractOutput::Png:
        bytes = extract::sealPng(seal.seal);
        break;
    case ExtractOutput::Svg:
        bytes = extract::sealSvg(seal, name);
        break;
    case ExtractOutput::Pdf:
        bytes = extract::sealPdf(seal, name);
        break;
    case ExtractOutput::Design:
        bytes = design::saveDesignJson(extract::pictureDesignOf(seal, name));
        break;
    }
    // Empty bytes are how a failed conversion shows; stopping here keeps an existing output from
    // being replaced by an empty file.
    if (bytes.isEmpty()) {
        console.err << kProgramPrefix << "无法生成 " << shownInQuotes(output) << '\n';
        return kExitFailed;
    }
    const int written = files::writeFileSafely(output,
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), files::Durability::SyncEachFile);
    if (written != 0) {
        console.err << kProgramPrefix
                    << render::saveFailureMessage(QString::fromStdString(shownText(output)), written).toStdString()
                    << '\n';
        return kExitFailed;
    }
    console.out << shapeWords(seal).toStdString() << "，转正 "
                << QString::number(seal.turnDegrees, 'f', 1).toStdString() << "°，已写入 " << shownText(output) << '\n';
    return kExitOk;
}

} // namespace chopmark::cli
