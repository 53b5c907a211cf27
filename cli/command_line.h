#pragma once

#include "seal_export.h"

#include <optional>
#include <string>
#include <vector>

namespace chopmark::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a text was rejected or a file not written
inline constexpr int kExitUsage = 2;  // the command line itself was wrong; nothing was done

enum class Action{Render, Layout, Help, Version};

struct CommandLine {
    Action action = Action::Render;
    std::vector<std::string> texts;  // UTF-8, in the order given
    std::vector<std::string> listFiles;  // --list, in the order given; their names come before the texts
    std::optional<std::string> output;  // -o
    std::optional<render::SealFileFormat> format;
    render::SealExportOptions exportOptions;
};

struct ParsedCommandLine {
    CommandLine command;
    std::string error;  // one line, without the program's name; empty when the line was understood
};

// Reads the arguments after the program's name. A size given by --scale
// alone keeps the on-screen printed size (dpi 96 times the scale); --diameter
// alone prints at 300 dpi; --dpi alone keeps the on-screen printed size at
// that density. --help and --version win over everything after them.
[[nodiscard]] ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

[[nodiscard]] std::string usageText();
[[nodiscard]] std::string versionText();

}  // namespace chopmark::cli
