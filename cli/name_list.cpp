#include "name_list.h"

#include "cp936.h"
#include "in_quotes.h"
#include "shown_text.h"
#include "system_error_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace chopmark::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kStandardInput = "-";

struct CloseFile {
    void operator()(std::FILE* file) const
    {
        if (file != stdin)
            std::fclose(file);
    }
};

std::string_view trimmed(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

std::string at(std::string_view shownName, std::size_t line)
{
    return std::string(shownName) + ":" + std::to_string(line) + ": ";
}

// Splits a stream into lines under the caps, keeping them as bytes until
// the whole list is known, since its encoding is decided for all of it.
class LineSplitter {
public:
    explicit LineSplitter(std::string_view shownName)
        : shownName_(shownName)
    {
    }

    // False once a cap is hit; error() then says where.
    bool feed(std::string_view chunk)
    {
        while (!chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            const std::size_t taken = end == std::string_view::npos ? chunk.size() : end + 1;
            total_ += taken;
            if (total_ > kLargestList)
                return fail(lineNumber_ + 1, "名单超过 " + std::to_string(kLargestList >> 20) + " MiB，不再读下去");
            current_.append(chunk.substr(0, end));
            if (current_.size() > kLongestListLine)
                return fail(
                    lineNumber_ + 1, "这一行超过 " + std::to_string(kLongestListLine) + " 字节，不像是一个名字");
            if (end == std::string_view::npos)
                break;
            if (!endLine())
                return false;
            chunk.remove_prefix(taken);
        }
        return true;
    }

    // Room for the lines of a file of this many bytes, which has at most one
    // line in two bytes: taken only as the lines come, so it costs no more
    // than growing step by step, without copying every line at each step.
    void expect(std::size_t bytes) { lines_.reserve(std::min(bytes / 2 + 1, kMostNames)); }

    // The lines that are not blank, with their numbers.
    std::vector<ListedName> finish()
    {
        if (!current_.empty())
            endLine();
        return std::move(lines_);
    }

    const std::string& error() const { return error_; }

private:
    bool endLine()
    {
        ++lineNumber_;
        if (current_.find_first_not_of(kBlanks) != std::string::npos) {
            if (lines_.size() == kMostNames)
                return fail(lineNumber_, "名单超过 " + std::to_string(kMostNames) + " 个名字，不再读下去");
            lines_.push_back({ std::move(current_), lineNumber_ });
        }
        current_.clear();
        return true;
    }

    bool fail(std::size_t line, const std::string& why)
    {
        error_ = at(shownName_, line) + why;
        return false;
    }

    std::string shownName_;
    std::vector<ListedName> lines_;
    std::size_t lineNumber_ = 0; // of the last whole line
    std::string current_;
    std::size_t total_ = 0;
    std::string error_;
};

// The list's lines in UTF-8, from UTF-8 or, failing that, from code page 936.
NameList namesFromLines(std::vector<ListedName> lines, std::string_view shownName)
{
    NameList list;
    if (!lines.empty() && lines.front().line == 1 && lines.front().text.starts_with(kByteOrderMark))
        lines.front().text.erase(0, kByteOrderMark.size());

    std::size_t firstBadLine = 0;
    for (std::size_t i = 0; i < lines.size() && firstBadLine == 0; ++i) {
        if (firstInvalidUtf8(lines[i].text) != std::string_view::npos)
            firstBadLine = lines[i].line;
    }
    if (firstBadLine != 0) {
        for (ListedName& line : lines) {
            auto utf8 = cp936ToUtf8Strict(line.text);
            if (!utf8) {
                list.error = at(shownName, firstBadLine) + "既不是 UTF-8 文本，也不是 GBK 文本";
                return list;
            }
            line.text = std::move(*utf8);
        }
        list.note = std::string(shownName) + ": 名单不是 UTF-8 文本，已按 GBK 读取";
    }

    // Kept in place, trimmed where they are: a list may hold a million names.
    std::size_t kept = 0;
    for (ListedName& line : lines) {
        const std::string_view name = trimmed(line.text);
        if (name.empty() || name.starts_with('#'))
            continue;
        if (name.size() != line.text.size()) {
            const std::size_t from = static_cast<std::size_t>(name.data() - line.text.data());
            line.text.erase(from + name.size()).erase(0, from);
        }
        if (&line != &lines[kept])
            lines[kept] = std::move(line);
        ++kept;
    }
    lines.resize(kept);
    list.names = std::move(lines);
    return list;
}

std::string readError(const std::string& path, int error)
{
    return "无法读取名单文件 " + inQuotes(listDisplayName(path)) + "："
        + files::systemErrorReason(error, files::Access::Read);
}

} // namespace

std::string listDisplayName(const std::string& path)
{
    return path == kStandardInput ? std::string("标准输入") : shownText(path);
}

NameList parseNameList(std::string_view contents, std::string_view shownName)
{
    LineSplitter splitter(shownName);
    if (!splitter.feed(contents))
        return { .names = {}, .error = splitter.error(), .note = {} };
    return namesFromLines(splitter.finish(), shownName);
}

NameList readNameList(const std::string& path)
{
    // The C library rather than QFile: it keeps the reason in errno, and it
    // takes the name's bytes as they are.
    const std::string shownName = listDisplayName(path);
    errno = 0;
    const std::unique_ptr<std::FILE, CloseFile> file(path == kStandardInput ? stdin : std::fopen(path.c_str(), "rb"));
    if (!file)
        return { .names = {}, .error = readError(path, errno), .note = {} };

    LineSplitter splitter(shownName);
    if (struct stat status {}; fstat(fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        splitter.expect(std::min(static_cast<std::size_t>(status.st_size), kLargestList));
    char buffer[65536];
    std::size_t got = 0;
    errno = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (!splitter.feed(std::string_view(buffer, got)))
            return { .names = {}, .error = splitter.error(), .note = {} };
    }
    if (std::ferror(file.get()))
        return { .names = {}, .error = readError(path, errno != 0 ? errno : EIO), .note = {} };
    return namesFromLines(splitter.finish(), shownName);
}

} // namespace chopmark::cli
