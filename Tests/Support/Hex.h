#pragma once

#include "Base/Core/Data.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix::test {

// The bytes of a hexadecimal text, as test vectors are written.
inline Data fromHex(std::string_view hex)
{
    Data bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

} // namespace vorlix::test
