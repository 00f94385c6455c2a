/*
 * Wraps libsodium for password hashing, random secrets and digests. Hashing and checking passwords
 * share a two-slot semaphore, so at most two argon2id computations run at once and further callers
 * block until one ends. init must succeed before any other function is used. Stored token digests
 * are 32-byte BLAKE2b hashes in hex, and new_id gives 32 hex characters.
 */
#include "crypto.h"

#include <mutex>

#include <sodium.h>

#include <semaphore>

namespace tv::crypto {
namespace {
// argon2id at interactive limits takes 64 MiB per call: at most two run at a time.
std::counting_semaphore<2> hashing_slots{2};

// Holds one hashing slot for a scope: the constructor blocks until a slot is free, and the
// destructor gives it back on every return path.
struct SlotGuard {
  SlotGuard() { hashing_slots.acquire(); }
  ~SlotGuard() { hashing_slots.release(); }
};

std::string to_hex(const unsigned char *bytes, std::size_t n) {
  // sodium_bin2hex writes a terminating NUL, so the buffer is one byte longer than the 2n hex
  // digits and that byte is removed afterwards.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}
}  // namespace

bool init() { return sodium_init() >= 0; }

std::optional<std::string> hash_password(std::string_view password, bool fast) {
  char out[crypto_pwhash_STRBYTES];
  unsigned long long ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  size_t mem = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  // The slot is held from here until return, covering the whole hash computation.
  SlotGuard slot;
  if (crypto_pwhash_str(out, password.data(), password.size(), ops, mem) != 0) return std::nullopt;
  return std::string(out);
}

bool verify_password(const std::string &stored_hash, std::string_view password) {
  SlotGuard slot;
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

std::string new_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // The size macro counts the trailing NUL, so 32 bytes give a 43-character string.
  char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

std::string token_digest(std::string_view token) {
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.data()), token.size(),
                     nullptr, 0);
  return to_hex(digest, sizeof digest);
}

std::string sha256_base64(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(text.data()), text.size());
  char out[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(out, sizeof out, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return out;
}

std::string new_id() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  return to_hex(bytes, sizeof bytes);
}

}  // namespace tv::crypto

namespace tv::crypto {
bool verify_password_or_decoy(const std::optional<std::string> &stored_hash, std::string_view password, bool fast) {
  if (stored_hash) return verify_password(*stored_hash, password);
  static std::once_flag once;
  static std::string decoy;
  // The decoy is made once, on the first unknown account, from a random token; call_once makes
  // concurrent first callers wait for that single hash, and the first caller's `fast` fixes its
  // limits.
  std::call_once(once, [fast] { decoy = hash_password(new_token(), fast).value_or(""); });
  // The result is ignored: the check runs only so an unknown account costs as long as a known one.
  verify_password(decoy, password);
  return false;
}
}  // namespace tv::crypto
