#pragma once

#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>

namespace chopmark::cli {

// An electronic seal with its picture is rarely past a megabyte; one of
// 64 MiB is not a seal.
inline constexpr long long kLargestEsealFile = 64LL << 20;

// Standard electronic seals: making one of a design (--make-eseal), showing
// one (--show-eseal), and signing an OFD document with one (--eseal).
struct EsealOptions {
    std::optional<std::string> makeTo; // --make-eseal OUT.esl
    std::optional<std::string> maker; // --maker MAKER.p12: the seal maker's SM2 key and certificate
    std::optional<std::string> makerPasswordFile; // --maker-password-file, its first line
    std::optional<std::string> owner; // --owner OWNER.pem|OWNER.p12: who may sign with the seal
    std::optional<std::string> ownerPasswordFile; // --owner-password-file, for a PKCS#12 owner file
    std::optional<std::string> id; // --eseal-id
    std::optional<QDateTime> validFrom; // --valid-from, UTC
    std::optional<QDateTime> validUntil; // --valid-until, UTC
    std::optional<std::string> show; // --show-eseal FILE.esl
    std::optional<std::string> seal; // --eseal SEAL.esl, with --stamp and a key

    // Whether an option of making a seal was given, for messages.
    [[nodiscard]] bool makingOption() const
    {
        return maker || makerPasswordFile || owner || ownerPasswordFile || id || validFrom || validUntil;
    }
};

// Reads --valid-from or --valid-until: "2026-12-16" (the day's start, or
// with until its last second, UTC) or "2026-12-16T08:00:00" (UTC unless
// it names an offset). Empty on success, otherwise one Chinese line.
[[nodiscard]] std::string readEsealDate(
    std::string_view spelled, std::string_view value, bool until, std::optional<QDateTime>& into);

} // namespace chopmark::cli
