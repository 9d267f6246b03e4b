/*
 * Turns secure random bytes into hexadecimal text, and compares two secrets without stopping at
 * the first byte that differs.
 */
#include "LocalService/Storage/Identifiers.h"

#include "Base/Core/Crypto.h"

namespace vorlix {

std::string randomHex(std::size_t bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // Two digits per byte, high half first: 0x3f gives "3f", so 16 bytes become 32 characters.
    for (const std::uint8_t value : secureRandomBytes(bytes)) {
        text += digits[value >> 4];
        text += digits[value & 15];
    }
    return text;
}

bool sameSecret(std::string_view sent, std::string_view held)
{
    if (sent.size() != held.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t index = 0; index < sent.size(); ++index)
        difference |= static_cast<unsigned char>(sent[index] ^ held[index]);
    return difference == 0;
}

} // namespace vorlix
