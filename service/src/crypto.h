#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tv::crypto {

// Must be called once before anything else here.
bool init();

// argon2id hash in libsodium's string form. `fast` selects the lowest limits (tests only).
std::optional<std::string> hash_password(std::string_view password, bool fast);
bool verify_password(const std::string &stored_hash, std::string_view password);
// Checks a password against the account's hash, or, for an unknown account (no hash), against a fixed
// decoy and gives false: both cases take the same time, so timing does not tell which e-mails exist.
bool verify_password_or_decoy(const std::optional<std::string> &stored_hash, std::string_view password, bool fast);

// A fresh opaque secret: 32 random bytes, URL-safe base64 without padding.
std::string new_token();

// Hex digest under which a secret is stored; the secret itself never is.
std::string token_digest(std::string_view token);

// SHA-256 of a text in standard base64 with padding, as content-security policies name scripts.
std::string sha256_base64(std::string_view text);

// Random identifier: 16 random bytes as hex.
std::string new_id();

}  // namespace tv::crypto
