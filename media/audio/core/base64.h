#pragma once
// Base64 with the standard alphabet and "=" padding, no line breaks (RFC 4648, section 4).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvel {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Appends to `out`, which the caller may have sized already.
void base64_encode_into(std::span<const std::uint8_t> bytes, std::string& out);
// None when the text is not canonical padded base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace torvel
