/*
 * Decides where drawn seals go and what each file is called. planOutput sorts -o once into a kind,
 * a path and a format, and outputPath then names the file of each text from that target. A text
 * enters a name only through safeFileStem. The file system is looked at to see what -o already
 * names, but nothing is created here: the plan only reports the folder to make. plan.error has to
 * be checked before the target is used.
 */
#include "output_names.h"

#include "shown_text.h"
#include "seal_file.h"

#include <QString>

#include <filesystem>

namespace chopmark::cli {
namespace {

// Takes an unsigned char because the bytes of a Chinese character in UTF-8 are 0x80 or more; as
// negative chars they would pass for control characters.
bool isUnsafeByte(unsigned char byte)
{
    return byte == '/' || byte == '\\' || byte < 0x20 || byte == 0x7F;
}

// The extension of the last part of path, without the dot; empty for none or
// for a name that only starts with a dot.
std::string_view extensionOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // Only the part after the last slash counts, so "dir.d/name" has no extension, and neither has
    // ".png".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

}  // namespace

std::string safeFileStem(std::string_view text)
{
    std::string stem;
    stem.reserve(text.size());
    bool leading = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Turns false at the first byte that is not a dot and stays so: "..a/b" gives "__a_b",
        // while "v1.2" keeps its dot.
        leading = leading && c == '.';
        stem += (leading || isUnsafeByte(byte)) ? '_' : c;
    }
    return stem.empty() ? "_" : stem;
}

// Has to read "%%" just as expandPattern does, or a name would be taken for a pattern and then
// expand to the same path for every text.
bool hasPlaceholder(std::string_view pattern)
{
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (pattern[i + 1] == 'n' || pattern[i + 1] == 't')
            return true;
        // Steps over the second "%", so that "%%n" is a plain "%" and an "n", not a placeholder.
        if (pattern[i + 1] == '%')
            ++i;
    }
    return false;
}

// One pass over the pattern, so a "%n" inside the text is not expanded in turn. "%n-%t.png" with 7
// and "a/b" gives "7-a_b.png".
std::string expandPattern(std::string_view pattern, std::size_t number, std::string_view text)
{
    std::string path;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // After the last character next is a null, which matches no placeholder, so a "%" at the
        // end is copied as it is.
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (pattern[i] == '%' && next == 'n') {
            path += std::to_string(number);
        } else if (pattern[i] == '%' && next == 't') {
            path += safeFileStem(text);
        } else if (pattern[i] == '%' && next == '%') {
            path += '%';
        } else {
            path += pattern[i];
            continue;
        }
        ++i;
    }
    return path;
}

namespace {

// The folder part of a pattern, when no placeholder stands in it.
std::string fixedFolderOf(std::string_view pattern)
{
    const std::size_t slash = pattern.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return {};
    const std::string_view folder = pattern.substr(0, slash);
    return hasPlaceholder(folder) ? std::string() : std::string(folder);
}

}  // namespace

// The order of the tests matters: "-" comes first, and a placeholder makes a pattern even if a
// folder of that very name exists. Without -o the target stays a folder with an empty path.
OutputPlan planOutput(
    const std::optional<std::string>& output, const std::optional<render::SealFileFormat>& format, std::size_t count)
{
    OutputPlan plan;
    OutputTarget& target = plan.target;
    if (output) {
        target.path = *output;
        std::error_code ignored;
        // Does not follow links, so a link that points nowhere still counts as existing.
        const bool exists = std::filesystem::symlink_status(*output, ignored).type()
            != std::filesystem::file_type::not_found;
        if (*output == "-") {
            target.kind = OutputKind::StandardOutput;
            if (count > 1) {
                plan.error = "-o - 只能写出一枚图章，却有 " + std::to_string(count) + " 个名字";
                return plan;
            }
        } else if (hasPlaceholder(*output)) {
            target.kind = OutputKind::Pattern;
            plan.folderToCreate = fixedFolderOf(*output);
        } else if (std::filesystem::is_directory(*output, ignored)) {
            target.kind = OutputKind::Folder;
        } else if (output->ends_with('/') || (count > 1 && !exists && extensionOf(*output).empty())) {
            // With three texts and nothing there yet, "seals" becomes a folder to make, while
            // "seals.png" ends in the error below; with one text "seals" is a file.
            target.kind = OutputKind::Folder;
            plan.folderToCreate = *output;
        } else if (count <= 1) {
            target.kind = OutputKind::File;
        } else {
            plan.error = "-o " + shownInQuotes(*output) + " 只是一个文件，却有 " + std::to_string(count)
                + " 个名字：请给出一个文件夹，或含 %n 或 %t 的文件名模式";
            return plan;
        }
    }

    if (format) {
        // An explicit format wins over the extension, which is then not looked at.
        target.format = *format;
    } else if (target.kind == OutputKind::File || target.kind == OutputKind::Pattern) {
        const std::string_view extension = extensionOf(target.path);
        // A name without an extension keeps the default, PNG.
        if (!extension.empty()) {
            const auto named = render::sealFormatFromName(QString::fromUtf8(extension.data(), extension.size()));
            if (!named) {
                plan.error = "无法判断 " + shownInQuotes(target.path)
                    + " 的格式：请让文件名以 .png、.svg 或 .pdf 结尾，或用 --format 指定";
                return plan;
            }
            target.format = *named;
        }
    }
    return plan;
}

std::string outputPath(const OutputTarget& target, std::size_t number, std::string_view text)
{
    switch (target.kind) {
    case OutputKind::File:
    case OutputKind::StandardOutput:
        return target.path;
    case OutputKind::Pattern:
        return expandPattern(target.path, number, text);
    case OutputKind::Folder:
        break;
    }
    // The number plays no part in a folder, so equal texts get equal paths.
    std::string name = safeFileStem(text) + "." + render::sealFormatSuffix(target.format).toStdString();
    if (target.path.empty())
        return name;
    return target.path + (target.path.ends_with('/') ? "" : "/") + name;
}

}  // namespace chopmark::cli
