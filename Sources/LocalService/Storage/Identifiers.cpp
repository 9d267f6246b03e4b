#include "LocalService/Storage/Identifiers.h"

#include "Base/Core/Crypto.h"

namespace vorlix {

std::string randomHex(std::size_t bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t value : secureRandomBytes(bytes)) {
        text += digits[value >> 4];
        text += digits[value & 15];
    }
    return text;
}

} // namespace vorlix
