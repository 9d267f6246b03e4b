#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// Bytes, everywhere.
using Data = std::vector<std::uint8_t>;

Data dataFromString(std::string_view text);
std::string stringFromData(const Data& data);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64Encode(const Data& data);
// Strict: any character outside the alphabet (a line break included), wrong padding or a
// length that is not a multiple of four gives no bytes.
std::optional<Data> base64Decode(std::string_view text);

// Lower-case hexadecimal.
std::string hexEncode(const Data& data);

} // namespace vorlix
