#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace chopmark::cli {

// A list is read as a stream and stops at these, so that /dev/zero or a
// runaway file cannot take all memory. A name is a few dozen bytes.
inline constexpr std::size_t kLongestListLine = 4096;  // bytes, line end excluded
inline constexpr std::size_t kLargestList = 64u << 20;  // bytes
inline constexpr std::size_t kMostNames = 1000000;  // lines that are not blank

struct ListedName {
    std::string text;  // UTF-8
    std::size_t line = 0;  // from 1
};

struct NameList {
    std::vector<ListedName> names;
    std::string error;  // one line naming the file (and line) and why; empty on success
    std::string note;  // one line worth telling the user, such as a list read as GBK
};

// The name a list goes by in messages; "-" is standard input.
[[nodiscard]] std::string listDisplayName(const std::string& path);

// The names in the contents of a list, one a line. A byte order mark at the
// start, spaces and tabs around a name, either kind of line end, blank lines
// and lines starting with "#" are left out. UTF-8 is expected; a list that is
// not UTF-8 but is whole code page 936 (GBK), as Windows programs save it, is
// read as that with a note. Messages start "shownName:LINE: ".
[[nodiscard]] NameList parseNameList(std::string_view contents, std::string_view shownName);

// Reads the list at path ("-" for standard input) as a stream.
[[nodiscard]] NameList readNameList(const std::string& path);

}  // namespace chopmark::cli
