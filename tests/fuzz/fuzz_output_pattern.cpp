// Feeds an -o pattern and a name through the expansion that names a batch's
// files: whatever the name holds, the file stays in the pattern's folder.
#include "require.h"
#include "output_names.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::size_t count(std::string_view text, char c)
{
    std::size_t n = 0;
    for (const char x : text)
        n += x == c ? 1 : 0;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace chopmark::cli;
    // The first zero byte parts the pattern from the name.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string_view pattern = input.substr(0, zero);
    const std::string_view name = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);

    const std::string stem = safeFileStem(name);
    require(!stem.empty() && stem.find('/') == std::string::npos && stem.front() != '.');
    require(stem != "." && stem != "..");

    const std::string path = expandPattern(pattern, 7, name);
    // A name adds no folder level: the slashes are the pattern's own.
    require(count(path, '/') == count(pattern, '/'));
    if (!hasPlaceholder(pattern))
        require(path.size() <= pattern.size());
    return 0;
}
