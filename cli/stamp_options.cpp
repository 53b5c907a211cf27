/*
 * Turns the text of the stamping options into numbers, page lists and flags in one StampOptions,
 * the only state these readers share. Each reader checks its own value alone and answers with an
 * empty string on success or a message naming the option. Rules between options wait for
 * stampOptionsProblem, which must run after all the readers, so options may be read in any order.
 * The password file is read separately and its outcome returned as a value, not stored in the
 * options.
 */
#include "stamp_options.h"

#include "shown_text.h"
#include "system_error_text.h"

#include <QString>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

namespace chopmark::cli {
namespace {

// A password file holds one line; anything longer is not a password file.
constexpr std::size_t kLongestSecret = 4096;

// Accepts a finite number of 0 or more with spaces around it, so " 12.5 " gives 12.5. Also used
// for the degrees of --vary, as the rule is the same.
std::optional<double> millimetres(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be used up: "12mm" stops at the m and is refused. The isfinite test is
    // needed because from_chars also reads "inf" and "nan".
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// A number of mm that may be negative (an offset).
std::optional<double> signedMillimetres(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // from_chars takes no plus sign; "+3" is as clear as "3".
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Two numbers with a comma between them, each read by number.
template<typename Read> std::optional<std::pair<double, double>> pairOf(std::string_view text, Read number)
{
    // Only the first comma splits, so "1,2,3" leaves "2,3" for the second number, which is refused
    // there for its trailing text.
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const auto first = number(text.substr(0, comma));
    const auto second = number(text.substr(comma + 1));
    if (!first || !second)
        return std::nullopt;
    return std::pair(*first, *second);
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
    // UTF-8 Chinese text can be where char is signed.
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Goes through QString so that Unicode spaces, such as the full-width space, count as blank too.
bool blank(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().isEmpty();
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
        // Clearing x makes a height alone replace an earlier "X,Y" completely; a missing x is how
        // stampOptionsProblem recognises this form.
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

std::string readStampText(std::string_view value, StampOptions& options)
{
    if (blank(value))
        return "选项 --at-text 的值无效：要找的文字不能只有空白";
    options.atText = std::string(value);
    return {};
}

std::optional<stamp::Occurrence> occurrenceFromText(std::string_view text)
{
    const std::string word = lowered(text);
    if (word == "all")
        return stamp::Occurrence { stamp::Occurrence::Kind::All, 1 };
    if (word == "last")
        return stamp::Occurrence { stamp::Occurrence::Kind::Last, 1 };
    // Digits only from 1 up: "2" gives the second match, while "0", "2nd" and an overflowing
    // number are refused.
    int nth = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, nth);
    if (text.empty() || ec != std::errc() || ptr != end || nth < 1)
        return std::nullopt;
    return stamp::Occurrence { stamp::Occurrence::Kind::Nth, nth };
}

std::string readStampOccurrence(std::string_view value, StampOptions& options)
{
    options.occurrence = occurrenceFromText(value);
    if (!options.occurrence)
        return "选项 --occurrence 的值无效：" + shownInQuotes(value) + "（应为从 1 起的序号、last 或 all）";
    return {};
}

std::string readStampOffset(std::string_view value, StampOptions& options)
{
    const auto offset = pairOf(value, signedMillimetres);
    if (!offset)
        return "选项 --offset 的值无效：" + shownInQuotes(value)
            + "（应为 DX,DY，即图章中心从找到的文字中心移开的毫米数，向右、向下为正）";
    // Both halves are set together, so a test of offsetX alone tells whether --offset was given.
    options.offsetX = offset->first;
    options.offsetY = offset->second;
    return {};
}

std::string readStraddleEdge(std::string_view value, StampOptions& options)
{
    const std::string word = lowered(value);
    if (word != "left" && word != "right")
        return "选项 --straddle-edge 的值无效：" + shownInQuotes(value) + "（只能是 left 或 right）";
    options.straddleLeft = word == "left";
    return {};
}

std::string readStraddleMax(std::string_view value, StampOptions& options)
{
    int pages = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, pages);
    // A fraction such as "3.5" stops at the point and is refused, as is an empty value.
    if (ec != std::errc() || ptr != end || pages < 2)
        return "选项 --straddle-max 的值无效：" + shownInQuotes(value)
            + "（应为 2 或更大的整数，即一枚骑缝章最多跨几页）";
    options.straddleMaxPages = pages;
    return {};
}

std::string readStampVariation(std::string_view value, StampOptions& options)
{
    const auto vary = pairOf(value, millimetres);
    // Both limits are inclusive: "45,20" passes and "46,1" does not. Nothing is stored unless both
    // halves pass.
    if (!vary || vary->first > kMostVaryDegrees || vary->second > kMostVaryMm)
        return "选项 --vary 的值无效：" + shownInQuotes(value)
            + "（应为 DEG,MM：每处最多转动 0 到 45 度，最多移动 0 到 20 毫米）";
    options.varyDegrees = vary->first;
    options.varyMm = vary->second;
    return {};
}

// Returns the first problem found, conflicts before omissions, so later checks can rely on the
// earlier ones.
std::string stampOptionsProblem(const StampOptions& options)
{
    if (options.password && options.passwordFile)
        return "--password 和 --password-file 不能同时使用";
    if (options.plan && (options.pages || options.y || options.atText || options.straddle))
        return "印章计划中的每枚印章各有自己的位置，--plan 不能与 --page、--at、--at-text 或 --straddle 同用";
    if (options.atText && options.y)
        return "--at 和 --at-text 不能同时使用";
    if (options.atText && options.straddle)
        return "骑缝章盖在页边，不能与 --at-text 同用";
    // With a plan, atText has already been refused above, so this and the next check also keep
    // --occurrence and --offset out of a plan run.
    if (options.occurrence && !options.atText)
        return "选项 --occurrence 只能与 --at-text 同用";
    if (options.offsetX && !options.atText)
        return "选项 --offset 只能与 --at-text 同用";
    if (!options.straddle && !options.plan) {
        if (options.straddleLeft)
            return "选项 --straddle-edge 只能与 --straddle 或 --plan 同用";
        if (options.straddleMaxPages)
            return "选项 --straddle-max 只能与 --straddle 或 --plan 同用";
    }
    // From here on only missing places are checked; a plan's entries bring their own.
    if (options.plan)
        return {};
    // Pages and height may both be left out for a cross-page seal.
    if (options.straddle) {
        if (options.x)
            return "骑缝章盖在每页的边缘，只取高度：请写 --at Y（毫米，从页面顶边量起）";
        return {};
    }
    if (options.atText)
        return {};
    if (!options.pages)
        return "盖章要用 --page 指定页码（如 1、last、odd、1,3-5 或 all），或用 --at-text 按文字找到位置";
    if (!options.y)
        return "盖章要用 --at X,Y 指定图章中心的位置（毫米，从页面左上角量起），或用 --at-text 按文字找到位置";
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
    // Cleared so that a nonzero errno after a failed read was set during these calls; if none was,
    // EIO stands in.
    errno = 0;
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return failed(errno);
    // One byte beyond the limit is requested, to tell a line of exactly 4096 bytes from a longer
    // one.
    std::string secret(kLongestSecret + 1, '\0');
    const std::size_t got = std::fread(secret.data(), 1, secret.size(), file.get());
    if (std::ferror(file.get()))
        return failed(errno != 0 ? errno : EIO);
    secret.resize(got);
    // Cuts at the first CR or LF, so "abc\r\nxyz" gives "abc". Length is refused only when no line
    // end was read, so a long file with a short first line passes. An empty file gives an empty
    // secret, not an error.
    if (const std::size_t end = secret.find_first_of("\r\n"); end != std::string::npos)
        secret.resize(end);
    else if (got > kLongestSecret)
        return { std::nullopt, "密码文件 " + shownInQuotes(path) + " 太长：它只应有一行密码" };
    return { std::move(secret), {} };
}

} // namespace chopmark::cli
