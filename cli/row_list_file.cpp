/*
 * Gathers a CSV list from a file or standard input into memory, then has design::parseRowList turn
 * it into rows. Open, read, size and table errors all end up in the result's error, so a caller
 * checks that before using the list. Parsing starts only after the whole input was read.
 */
#include "row_list_file.h"

#include "in_quotes.h"
#include "name_list.h"
#include "shown_text.h"
#include "system_error_text.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace chopmark::cli {
namespace {

struct CloseFile {
    void operator()(std::FILE* file) const
    {
        if (file != stdin)
            std::fclose(file);
    }
};

std::string readError(const std::string& path, int error)
{
    return "无法读取名单文件 " + inQuotes(listDisplayName(path)) + "："
        + files::systemErrorReason(error, files::Access::Read);
}

} // namespace

bool isRowListPath(const std::string& path)
{
    return QString::fromStdString(path).endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

RowListFile readRowListFile(const std::string& path)
{
    RowListFile result;
    errno = 0;
    const std::unique_ptr<std::FILE, CloseFile> file(path == "-" ? stdin : std::fopen(path.c_str(), "rb"));
    if (!file) {
        result.error = readError(path, errno);
        return result;
    }
    QByteArray bytes;
    char buffer[65536];
    std::size_t got = 0;
    errno = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, static_cast<qsizetype>(got));
        // Checked after each append, so memory passes the cap by at most one 64 KiB buffer; a list
        // of exactly kLargestList bytes is still accepted.
        if (static_cast<std::size_t>(bytes.size()) > kLargestList) {
            result.error
                = listDisplayName(path) + ": 名单超过 " + std::to_string(kLargestList >> 20) + " MiB，不再读下去";
            return result;
        }
    }
    if (std::ferror(file.get())) {
        // fread need not set errno; it was zeroed before the loop, so zero here means no reason
        // was given and EIO stands in.
        result.error = readError(path, errno != 0 ? errno : EIO);
        return result;
    }
    result.list = design::parseRowList(bytes, QString::fromStdString(listDisplayName(path)));
    if (!result.list.error.isEmpty())
        result.error = shownLine(result.list.error.toStdString());
    return result;
}

} // namespace chopmark::cli
