#pragma once

#include "page_list.h"

#include <optional>
#include <string>
#include <string_view>

namespace chopmark::cli {

// The pages of an OFD document drawn as PNG pictures (--render) or the whole
// document as a PDF (--to-pdf).
struct OfdDrawOptions {
    std::optional<std::string> renderFrom; // --render IN.ofd
    std::optional<std::string> pdfFrom; // --to-pdf IN.ofd
    std::optional<stamp::PageList> pages; // --page with --render; every page without it
    double dpi = 150; // --dpi with --render
};

// Stands in -o for the page's number (from 1) when --render draws pages.
inline constexpr std::string_view kPageNumberMark = "%p";

} // namespace chopmark::cli
