#include "document_file.h"

#include "shown_text.h"
#include "system_error_text.h"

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
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        read.bytes.append(buffer, static_cast<qsizetype>(got));
        if (read.bytes.size() > kLargestDocument)
            return { {}, "文档 " + shownInQuotes(path) + " 超过 1 GiB，太大了" };
    }
    if (std::ferror(file.get()))
        return failed(errno != 0 ? errno : EIO);
    return read;
}

} // namespace chopmark::cli
