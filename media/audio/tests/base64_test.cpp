/*
 * Checks that base64_encode and base64_decode round-trip the standard test vectors and high bytes,
 * and that decoding malformed text yields an empty optional.
 */
#include <gtest/gtest.h>

#include "base64.h"

namespace torvel {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesTheRfcVectorsWithPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), encoded) << plain;
    EXPECT_EQ(base64_decode(encoded), bytes_of(plain)) << encoded;
  }
}

TEST(Base64, UsesTheStandardAlphabetForHighBytes) {
  // The first three bytes split into the six-bit values 62, 63, 62, 63, which map to "+/+/"; the
  // two trailing bytes need one "=".
  const std::vector<std::uint8_t> bytes = {0xFB, 0xFF, 0xBF, 0x00, 0x80};
  const std::string text = base64_encode(bytes);
  EXPECT_EQ(text, "+/+/AIA=");
  EXPECT_EQ(base64_decode(text), bytes);
}

TEST(Base64, RejectsTextThatIsNotBase64) {
  // Cases cover a length that is not a multiple of four, too much padding, characters outside the
  // alphabet, and padding before more data.
  for (std::string_view bad : {"Zg=", "Z===", "Zm9v!A==", "Zm9-", "Zg==Zg=="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace torvel
