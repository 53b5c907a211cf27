#include "stamp_options.h"

#include "shown_text.h"
#include "system_error_text.h"

#include <QString>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace chopmark::cli {
namespace {

// A password file holds one line; anything longer is not a password file.
constexpr std::size_t kLongestSecret = 4096;

std::optional<double> millimetres(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

std::string readStampPosition(std::string_view value, StampOptions& options)
{
    const std::string problem = "选项 --at 的值无效：" + shownInQuotes(value)
        + "（应为 X,Y，即图章中心离页面左上角的毫米数；骑缝章可只给高度 Y）";
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) {
        options.x.reset();
        options.y = millimetres(value);
        return options.y ? std::string() : problem;
    }
    options.x = millimetres(value.substr(0, comma));
    options.y = millimetres(value.substr(comma + 1));
    return options.x && options.y ? std::string() : problem;
}

std::string readStampPages(std::string_view value, StampOptions& options)
{
    const stamp::PageListParse parsed
        = stamp::parsePageList(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    if (!parsed.list)
        return "选项 --page 的值无效：" + shownLine(parsed.error.toStdString());
    options.pages = parsed.list;
    return {};
}

std::string stampOptionsProblem(const StampOptions& options)
{
    if (options.password && options.passwordFile)
        return "--password 和 --password-file 不能同时使用";
    if (options.straddle) {
        if (options.x)
            return "骑缝章盖在每页的右边缘，只取高度：请写 --at Y（毫米，从页面顶边量起）";
        return {};
    }
    if (!options.pages)
        return "盖章要用 --page 指定页码（如 1、last、1,3-5 或 all）";
    if (!options.y)
        return "盖章要用 --at X,Y 指定图章中心的位置（毫米，从页面左上角量起）";
    if (!options.x)
        return "--at 只给高度时只用于骑缝章（--straddle）；盖在页面上请写 --at X,Y";
    return {};
}

SecretRead readSecretFile(const std::string& path)
{
    const auto failed = [&](int error) {
        return SecretRead { std::nullopt,
            "无法读取密码文件 " + shownInQuotes(path) + "：" + files::systemErrorReason(error, files::Access::Read) };
    };
    errno = 0;
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return failed(errno);
    std::string secret(kLongestSecret + 1, '\0');
    const std::size_t got = std::fread(secret.data(), 1, secret.size(), file.get());
    if (std::ferror(file.get()))
        return failed(errno != 0 ? errno : EIO);
    secret.resize(got);
    if (const std::size_t end = secret.find_first_of("\r\n"); end != std::string::npos)
        secret.resize(end);
    else if (got > kLongestSecret)
        return { std::nullopt, "密码文件 " + shownInQuotes(path) + " 太长：它只应有一行密码" };
    return { std::move(secret), {} };
}

} // namespace chopmark::cli
