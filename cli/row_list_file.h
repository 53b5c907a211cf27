#pragma once

#include "design_csv.h"

#include <string>

namespace chopmark::cli {

// True for a list named as a CSV table of rows (text,under,serial,title).
[[nodiscard]] bool isRowListPath(const std::string& path);

struct RowListFile {
    design::RowList list;
    std::string error; // the file could not be read whole, or its table is wrong; one line
};

// Reads a CSV list ("-" for standard input) within the same cap as a name
// list, so that a runaway file cannot take all memory.
[[nodiscard]] RowListFile readRowListFile(const std::string& path);

} // namespace chopmark::cli
