#pragma once

#include <optional>
#include <string>

namespace chopmark::cli {

// Signing the stamped document (--sign and its options). The key comes
// from exactly one place: a PKCS#12 file, a PEM key with its chain, or a
// PKCS#11 token.
struct SignOptions {
    std::optional<std::string> certificate; // --sign CERT.p12
    std::optional<std::string> keyFile; // --sign-key KEY.pem (with --sign-cert)
    std::optional<std::string> certificateChain; // --sign-cert CHAIN.pem: the signer's certificate first
    std::optional<std::string> pkcs11Module; // --pkcs11 MODULE.so
    std::optional<std::string> tokenLabel; // --token LABEL
    std::optional<std::string> keyLabel; // --key LABEL
    std::optional<std::string> password; // --sign-password, seen by every user of the machine; never a token's PIN
    std::optional<std::string> passwordFile; // --sign-password-file, its first line (a token's PIN too)
    std::optional<std::string> reason; // --reason
    std::optional<std::string> location; // --location
    bool allowExpired = false; // --allow-expired
    bool certify = false; // --certify: a certification signature allowing form filling and signatures
    std::optional<std::string> timestampUrl; // --timestamp URL: an RFC 3161 time-stamp authority
    bool ltv = false; // --ltv: validation data in the document (needs --timestamp)

    [[nodiscard]] bool signing() const { return certificate || keyFile || pkcs11Module; }
};

} // namespace chopmark::cli
