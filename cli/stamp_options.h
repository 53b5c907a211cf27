#pragma once

#include "page_list.h"

#include <optional>
#include <string>
#include <string_view>

namespace chopmark::cli {

// Where and how a seal goes on a PDF document (--stamp and its options).
struct StampOptions {
    std::string input; // --stamp IN.pdf
    std::optional<stamp::PageList> pages; // --page
    std::optional<double> x; // --at X,Y in mm from the page's top-left corner as shown
    std::optional<double> y; // also the height of the cross-page seal (--at Y)
    bool straddle = false; // --straddle: 骑缝章 across the pages' right edges
    bool inkBlend = false; // --ink-blend
    std::optional<std::string> password; // --password, opens an encrypted document
    std::optional<std::string> passwordFile; // --password-file, its first line
    // The seal is the window's 姓名章 of the one name given (no --preset or
    // --design): the window's rules for its text apply.
    bool classic = false;
};

// Reads --at: "X,Y" (both in mm, 0 or more) or, for the cross-page seal, "Y"
// alone. Empty on success, otherwise one Chinese line.
[[nodiscard]] std::string readStampPosition(std::string_view value, StampOptions& options);

// Reads --page: "3", "1,3-5", "last", "all". Empty on success.
[[nodiscard]] std::string readStampPages(std::string_view value, StampOptions& options);

// What a --stamp command line still lacks or holds too much of, once every
// option has been read; empty when it can run.
[[nodiscard]] std::string stampOptionsProblem(const StampOptions& options);

// The first line of a password file, without its line end; nothing and why
// (one Chinese line naming the file) when it cannot be read.
struct SecretRead {
    std::optional<std::string> secret;
    std::string error;
};
[[nodiscard]] SecretRead readSecretFile(const std::string& path);

} // namespace chopmark::cli
