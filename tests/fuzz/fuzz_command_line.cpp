// Feeds arbitrary arguments to the command-line reader: zero bytes part them.
#include "require.h"
#include "command_line.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace chopmark::cli;
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    const ParsedCommandLine parsed = parseCommandLine(args);
    if (!parsed.error.empty()) {
        require(parsed.error.find('\n') == std::string::npos);
        return 0;
    }
    const CommandLine& c = parsed.command;
    if (c.action == Action::Render || c.action == Action::Layout) {
        // A line that was understood never carries a size that fails later.
        const auto& o = c.exportOptions;
        require(std::isfinite(o.scale) && o.scale >= kScaleRange.lowest && o.scale <= kScaleRange.highest);
        require(std::isfinite(o.dpi) && o.dpi > 0 && o.dpi <= chopmark::render::kMaxSealDpi);
    }
    return 0;
}
