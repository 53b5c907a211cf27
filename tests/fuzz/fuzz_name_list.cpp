// Feeds arbitrary bytes to the name-list reader as a list's contents.
#include "require.h"
#include "name_list.h"

#include "cp936.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace chopmark::cli;
    const std::string_view contents(reinterpret_cast<const char*>(data), size);
    const NameList list = parseNameList(contents, "names.txt");
    if (!list.error.empty()) {
        require(list.names.empty());
        require(list.error.starts_with("names.txt:"));
        require(list.error.find('\n') == std::string::npos);
        return 0;
    }
    std::size_t previousLine = 0;
    for (const ListedName& name : list.names) {
        // Every name is clean UTF-8 on one line, no blank and no comment, in
        // the order of the lines it came from.
        require(!name.text.empty() && name.text.size() <= kLongestListLine * 2);
        require(chopmark::firstInvalidUtf8(name.text) == std::string_view::npos);
        require(name.text.find('\n') == std::string::npos);
        require(name.text.front() != ' ' && name.text.front() != '\t' && name.text.front() != '#');
        require(name.line > previousLine);
        previousLine = name.line;
    }
    return 0;
}
