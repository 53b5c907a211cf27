#pragma once

#include <QByteArray>

#include <string>

namespace chopmark::cli {

// Larger documents exist, but one this size is not a contract to stamp and
// would be held in memory several times over.
inline constexpr long long kLargestDocument = 1LL << 30;

struct ReadDocument {
    QByteArray bytes;
    std::string error; // whole, naming the file: the system's reason, or too large
};

// A document read whole, for stamping, verifying or drawing.
[[nodiscard]] ReadDocument readDocument(const std::string& path);

// The bytes of a file that should be small (a seal, a certificate); empty
// and why (one Chinese line naming it) when it cannot be read or is larger
// than most.
struct SmallFile {
    QByteArray bytes;
    std::string error;
};
[[nodiscard]] SmallFile readSmallFile(const std::string& path, qint64 most);

} // namespace chopmark::cli
