/*
 * Picks the output format from a file name's ending, ignoring case, and gives none for an ending
 * it does not know.
 */
#include "extract_options.h"

#include <algorithm>
#include <cctype>

namespace chopmark::cli {

namespace {

bool endsWith(std::string_view name, std::string_view ending)
{
    // The name must be longer than the ending, so a bare .png is refused; this also keeps equal()
    // within the name.
    return name.size() > ending.size() && std::equal(ending.rbegin(), ending.rend(), name.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

} // namespace

std::optional<ExtractOutput> extractOutputOf(std::string_view name)
{
    if (endsWith(name, ".seal.json"))
        return ExtractOutput::Design;
    if (endsWith(name, ".png"))
        return ExtractOutput::Png;
    if (endsWith(name, ".svg"))
        return ExtractOutput::Svg;
    if (endsWith(name, ".pdf"))
        return ExtractOutput::Pdf;
    return std::nullopt;
}

} // namespace chopmark::cli
