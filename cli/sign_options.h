#pragma once

#include <optional>
#include <string>

namespace chopmark::cli {

// Signing the stamped document (--sign and its options).
struct SignOptions {
    std::optional<std::string> certificate; // --sign CERT.p12
    std::optional<std::string> password; // --sign-password, seen by every user of the machine
    std::optional<std::string> passwordFile; // --sign-password-file, its first line
    std::optional<std::string> reason; // --reason
    std::optional<std::string> location; // --location
    bool allowExpired = false; // --allow-expired
};

} // namespace chopmark::cli
