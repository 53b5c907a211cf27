#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace chopmark::cli {

// The names in the contents of a list file, one a line, in UTF-8. A byte
// order mark at the start, spaces and tabs around a name, either kind of line
// end and blank lines are all left out.
[[nodiscard]] std::vector<std::string> parseNameList(std::string_view contents);

struct NameList {
    std::vector<std::string> names;
    std::string error;  // one line naming the file and why it could not be read; empty on success
};

[[nodiscard]] NameList readNameList(const std::string& path);

}  // namespace chopmark::cli
