/*
 * Reads input files whole into memory, giving back either the bytes or one Chinese line naming the
 * file. Documents go through stdio, so that errno can supply the system's reason; small files go
 * through QFile against the caller's limit.
 */
#include "document_file.h"

#include "shown_text.h"
#include "system_error_text.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace chopmark::cli {

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

ReadDocument readDocument(const std::string& path)
{
    const auto failed = [&](int error) {
        return ReadDocument { {},
            "无法读取文档 " + shownInQuotes(path) + "：" + files::systemErrorReason(error, files::Access::Read) };
    };
    errno = 0;
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return failed(errno);
    ReadDocument read;
    // A file of known size is read into room taken once; what is read past
    // that size (a file still growing) is appended below.
    struct stat status {};
    // A pipe, or a file whose size is given as zero, skips this and is read by the loop alone; so
    // does a file over the limit, which the loop then refuses.
    if (fstat(fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0
        && status.st_size <= kLargestDocument) {
        read.bytes.resize(static_cast<qsizetype>(status.st_size));
        const std::size_t whole = std::fread(read.bytes.data(), 1, static_cast<std::size_t>(status.st_size), file.get());
        read.bytes.resize(static_cast<qsizetype>(whole));
    }
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        read.bytes.append(buffer, static_cast<qsizetype>(got));
        if (read.bytes.size() > kLargestDocument)
            return { {}, "文档 " + shownInQuotes(path) + " 超过 1 GiB，太大了" };
    }
    // fread returns 0 both at the end and on a fault; EIO stands in when errno was left at 0.
    if (std::ferror(file.get()))
        return failed(errno != 0 ? errno : EIO);
    return read;
}

SmallFile readSmallFile(const std::string& path, qint64 most)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return { {}, "无法读取文件 " + shownInQuotes(path) };
    if (file.size() > most)
        return { {}, "文件 " + shownInQuotes(path) + " 太大了" };
    // Asking for one byte more catches a file that grew after the size check: with most at 10, 11
    // bytes mean too large.
    QByteArray bytes = file.read(most + 1);
    if (bytes.size() > most)
        return { {}, "文件 " + shownInQuotes(path) + " 太大了" };
    return { bytes, {} };
}

} // namespace chopmark::cli
