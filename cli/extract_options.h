#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chopmark::cli {

enum class ExtractInk { Red, Blue, Auto };

// A seal taken off a scan or photo (--extract) into -o, whose ending
// (.png, .svg, .pdf or .seal.json) says what to write.
struct ExtractOptions {
    std::optional<std::string> scan; // --extract SCAN
    int page = 1; // --page: a PDF's page or a TIFF's image, from 1
    // The seal's true size, at most one of them: its outer measure, or the
    // scan's resolution when the file does not state it (or states it wrongly).
    std::optional<double> diameterMm; // --diameter
    std::optional<double> widthMm; // --size W[xH]
    std::optional<double> heightMm;
    std::optional<double> scanDpi; // --scan-dpi
    ExtractInk ink = ExtractInk::Red; // --colour
};

enum class ExtractOutput { Png, Svg, Pdf, Design };

// What -o's name asks for by its ending, in any case; none for any other.
[[nodiscard]] std::optional<ExtractOutput> extractOutputOf(std::string_view name);

} // namespace chopmark::cli
