/*
 * Makes, parses, prints and hashes 16-byte UUIDs. Text and bytes keep the same order, and both
 * printed forms share one formatter that differs only in its digit set.
 */
#include "Base/Core/UUID.h"

#include "Base/Core/Crypto.h"

#include <algorithm>
#include <cstring>

namespace vorlix {

namespace {

constexpr std::size_t kTextLength = 36;

bool isHyphenPosition(std::size_t index)
{
    // Positions in the text; format() puts its hyphens before bytes 4, 6, 8 and 10, which land on
    // these same places.
    return index == 8 || index == 13 || index == 18 || index == 23;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string format(const UUID::Bytes& bytes, const char* digits)
{
    std::string text;
    text.reserve(kTextLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

} // namespace

UUID UUID::random()
{
    const Data random = secureRandomBytes(16);
    Bytes bytes {};
    std::copy(random.begin(), random.end(), bytes.begin());
    // Only the marked bits change: 0xff becomes 0x4f here and 0xbf in byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text)
{
    if (text.size() != kTextLength)
        return std::nullopt;
    Bytes bytes {};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0)
            return std::nullopt;
        // The first digit of a pair fills the high half: "4f" gives 0x40, then 0x4f. Hyphens do
        // not advance nibble, so 36 characters yield exactly 32 nibbles and the index stays below
        // 16.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
        ++nibble;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const
{
    return format(m_bytes, "0123456789ABCDEF");
}

std::string UUID::lowercased() const
{
    return format(m_bytes, "0123456789abcdef");
}

} // namespace vorlix

std::size_t std::hash<vorlix::UUID>::operator()(const vorlix::UUID& id) const noexcept
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    // The halves are read in the machine's byte order, so the hash may differ between platforms.
    std::memcpy(&high, id.bytes().data(), 8);
    std::memcpy(&low, id.bytes().data() + 8, 8);
    // The multiplication keeps the halves from cancelling out: a plain XOR would give zero
    // whenever they are equal.
    return std::hash<std::uint64_t> {}(high ^ (low * 0x9e3779b97f4a7c15ULL));
}
