#pragma once

#include "page_list.h"
#include "text_finder.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chopmark::cli {

// The most a placement may be turned (degrees) and moved (mm) by --vary:
// past these a seal no longer looks like the one stamped beside it.
inline constexpr double kMostVaryDegrees = 45;
inline constexpr double kMostVaryMm = 20;

// Where and how a seal goes on a PDF document (--stamp and its options).
struct StampOptions {
    // --stamp, in the order given: documents, or folders standing for the
    // PDF documents in them. Several (or a folder) make -o a folder.
    std::vector<std::string> inputs;
    std::optional<stamp::PageList> pages; // --page
    std::optional<double> x; // --at X,Y in mm from the page's top-left corner as shown
    std::optional<double> y; // also the height of the cross-page seal (--at Y)
    std::optional<std::string> atText; // --at-text: the seal's centre on this text as found on the pages
    std::optional<stamp::Occurrence> occurrence; // --occurrence N|last|all
    std::optional<double> offsetX; // --offset DX,DY in mm, y downwards, added to the found text's centre
    std::optional<double> offsetY;
    std::optional<std::string> plan; // --plan PLAN.json: several seals in one pass
    bool straddle = false; // --straddle: 骑缝章 across the pages' edges
    std::optional<bool> straddleLeft; // --straddle-edge left|right
    std::optional<int> straddleMaxPages; // --straddle-max N
    std::optional<double> varyDegrees; // --vary DEG,MM
    std::optional<double> varyMm;
    // --seed with --vary: the variation's seed; without it one comes from
    // the document and the seal, so the same command gives the same file.
    std::optional<unsigned long long> varySeed;
    bool inkBlend = false; // --ink-blend
    std::optional<std::string> password; // --password, opens an encrypted document
    std::optional<std::string> passwordFile; // --password-file, its first line
    // The seal is the window's 姓名章 of the one name given (no --preset or
    // --design): the window's rules for its text apply.
    bool classic = false;

    [[nodiscard]] bool varies() const { return varyDegrees.has_value(); }
};

// Reads --at: "X,Y" (both in mm, 0 or more) or, for the cross-page seal, "Y"
// alone. Empty on success, otherwise one Chinese line.
[[nodiscard]] std::string readStampPosition(std::string_view value, StampOptions& options);

// Reads --page: "3", "1,3-5", "last", "odd", "all". Empty on success.
[[nodiscard]] std::string readStampPages(std::string_view value, StampOptions& options);

// Reads --at-text: a text that is not blank.
[[nodiscard]] std::string readStampText(std::string_view value, StampOptions& options);

// Reads --occurrence: a count from 1, "last" or "all" (in any case).
[[nodiscard]] std::string readStampOccurrence(std::string_view value, StampOptions& options);

// The occurrence as a plan or --occurrence writes it; nothing when it is
// not one.
[[nodiscard]] std::optional<stamp::Occurrence> occurrenceFromText(std::string_view text);

// Reads --offset: "DX,DY" in mm, either may be negative.
[[nodiscard]] std::string readStampOffset(std::string_view value, StampOptions& options);

// Reads --straddle-edge: "left" or "right".
[[nodiscard]] std::string readStraddleEdge(std::string_view value, StampOptions& options);

// Reads --straddle-max: a whole number of pages, 2 or more.
[[nodiscard]] std::string readStraddleMax(std::string_view value, StampOptions& options);

// Reads --vary: "DEG,MM", 0 to kMostVaryDegrees and 0 to kMostVaryMm.
[[nodiscard]] std::string readStampVariation(std::string_view value, StampOptions& options);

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
