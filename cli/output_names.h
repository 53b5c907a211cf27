#pragma once

#include "seal_export.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chopmark::cli {

// A text made fit to be one file name that stays in its folder: path
// separators and control characters become "_", as do leading dots, so
// neither "a/b" nor ".." can reach another folder; an empty text gives "_".
[[nodiscard]] std::string safeFileStem(std::string_view text);

// True when pattern holds %n or %t ("%%" is a plain "%").
[[nodiscard]] bool hasPlaceholder(std::string_view pattern);

// The pattern with %n as number, %t as the text's safe stem and %% as "%";
// any other "%" stays as it is.
[[nodiscard]] std::string expandPattern(std::string_view pattern, std::size_t number, std::string_view text);

enum class OutputKind {
    Folder,  // TEXT.ext inside path; the current folder when path is empty
    File,  // path itself, for a single text
    Pattern,  // path with its placeholders filled in
    StandardOutput,  // "-": the one seal goes to standard output
};

struct OutputTarget {
    OutputKind kind = OutputKind::Folder;
    std::string path;
    render::SealFileFormat format = render::SealFileFormat::Png;
};

struct OutputPlan {
    OutputTarget target;
    std::string folderToCreate;  // made, with its parents, before the first file; empty for none
    std::string error;  // one line; empty when -o can name every file
};

// How -o (if given) names the files of count texts, and in what format they
// are written: --format, else the extension of a file or pattern, else PNG.
// An -o that ends in "/", or that names no existing thing and has no
// extension while there are several texts, is a folder to be made; so is the
// fixed folder part of a pattern.
[[nodiscard]] OutputPlan planOutput(
    const std::optional<std::string>& output, const std::optional<render::SealFileFormat>& format, std::size_t count);

// The file for the text numbered number (from 1).
[[nodiscard]] std::string outputPath(const OutputTarget& target, std::size_t number, std::string_view text);

}  // namespace chopmark::cli
