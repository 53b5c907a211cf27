// Feeds arbitrary bytes through the path that a typed text takes: UTF-8 to
// code page 936, the check, the layout, and the glyph bytes back to UTF-8.
#include "require.h"
#include "cp936.h"
#include "seal_layout.h"
#include "seal_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkSeal(std::string_view cp936)
{
    int boxes = 0;
    const bool accepted = chopmark::checkInput(cp936, [&](std::string_view, std::string_view) { ++boxes; });
    require(accepted == (boxes == 0));
    require(boxes <= 1);
    if (!accepted)
        return;
    const auto glyphs = chopmark::computeSealLayout(cp936);
    require(glyphs.size() >= 2 && glyphs.size() <= 18);
    for (const auto& g : glyphs) {
        require(g.X >= 35 && g.X <= 125);
        require(g.Y >= 35 && g.Y <= 117);
        require(g.Angle >= 0 && g.Angle <= 359);
        require(!g.Text.empty() && g.Text.size() <= 2);
        (void)chopmark::cp936ToUtf8(g.Text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string cp936 = chopmark::utf8ToCp936(input);
    // Every input character gives one or two bytes, and a two-byte form is
    // only ever produced from a multi-byte UTF-8 sequence.
    require(cp936.size() <= input.size());
    checkSeal(cp936);
    checkSeal(input);  // the raw bytes as if they were code page 936 already
    return 0;
}
