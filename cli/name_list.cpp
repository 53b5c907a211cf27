#include "name_list.h"

#include "in_quotes.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace chopmark::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r";

// Why a file could not be read, in Chinese: Qt's errorString() and strerror()
// are English here (or follow whatever locale happens to be set), and one
// line must not mix the two languages.
std::string reason(int error)
{
    switch (error) {
    case ENOENT:
        return "没有这个文件";
    case EACCES:
    case EPERM:
        return "没有读取权限";
    case EISDIR:
        return "这是一个文件夹，不是文件";
    case ENOTDIR:
        return "路径中有一部分不是文件夹";
    case ENAMETOOLONG:
        return "文件名过长";
    case ELOOP:
        return "符号链接层数过多";
    case EMFILE:
    case ENFILE:
        return "打开的文件过多";
    case ENOMEM:
        return "内存不足";
    case EIO:
        return "读写出错";
    default:
        return "系统错误 " + std::to_string(error);
    }
}

std::string readError(const std::string& path, int error)
{
    return "无法读取名单文件 " + inQuotes(path) + "：" + reason(error);
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string_view trimmed(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::vector<std::string> parseNameList(std::string_view contents)
{
    if (contents.starts_with(kByteOrderMark))
        contents.remove_prefix(kByteOrderMark.size());
    std::vector<std::string> names;
    while (!contents.empty()) {
        const std::size_t end = contents.find('\n');
        const std::string_view name = trimmed(contents.substr(0, end));
        if (!name.empty())
            names.emplace_back(name);
        if (end == std::string_view::npos)
            break;
        contents.remove_prefix(end + 1);
    }
    return names;
}

NameList readNameList(const std::string& path)
{
    // The C library rather than QFile: it keeps the reason in errno, and it
    // takes the name's bytes as they are.
    NameList list;
    errno = 0;
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        list.error = readError(path, errno);
        return list;
    }
    std::string contents;
    char buffer[4096];
    std::size_t got = 0;
    errno = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        contents.append(buffer, got);
    if (std::ferror(file.get())) {
        list.error = readError(path, errno != 0 ? errno : EIO);
        return list;
    }
    list.names = parseNameList(contents);
    return list;
}

}  // namespace chopmark::cli
