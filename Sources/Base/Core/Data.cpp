/*
 * Converts byte vectors to and from raw strings, Base64 and lower-case hex. Both Base64 directions
 * rest on one alphabet: the decode table is its inverse, computed at compile time, so the two
 * cannot drift apart. The functions share no mutable state, and malformed Base64 comes back as an
 * empty optional rather than an exception.
 */
#include "Base/Core/Data.h"

#include <array>

namespace vorlix {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789abcdef";

constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
    std::array<std::int8_t, 256> table {};
    // -1 marks a byte that is no alphabet letter, '=' included; the decoder rejects input by this
    // sign.
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

std::string hexEncode(const std::uint8_t* bytes, std::size_t size)
{
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(kHexDigits[bytes[i] >> 4]);
        text.push_back(kHexDigits[bytes[i] & 0x0f]);
    }
    return text;
}

} // namespace

Data dataFromString(std::string_view text)
{
    return Data(text.begin(), text.end());
}

std::string stringFromData(const Data& data)
{
    return std::string(data.begin(), data.end());
}

std::string base64Encode(const Data& data)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        text.push_back(kAlphabet[(group >> 18) & 63]);
        text.push_back(kAlphabet[(group >> 12) & 63]);
        text.push_back(kAlphabet[(group >> 6) & 63]);
        text.push_back(kAlphabet[group & 63]);
    }
    const std::size_t rest = data.size() - i;
    if (rest == 1) {
        // The missing bytes count as zero bits: 0x4d becomes 0x4d0000, whose top two sextets are
        // 19 and 16, giving "TQ==".
        const std::uint32_t group = data[i] << 16;
        text.push_back(kAlphabet[(group >> 18) & 63]);
        text.push_back(kAlphabet[(group >> 12) & 63]);
        text.append("==");
    } else if (rest == 2) {
        const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8);
        text.push_back(kAlphabet[(group >> 18) & 63]);
        text.push_back(kAlphabet[(group >> 12) & 63]);
        text.push_back(kAlphabet[(group >> 6) & 63]);
        text.push_back('=');
    }
    return text;
}

std::optional<Data> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // At most two '=' count as padding; a third is looked up as a letter and refused.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;

    Data data;
    data.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        // Padding may only appear at the very end, so every other group is four alphabet letters.
        const std::size_t letters = lastGroup ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // Shifts for padding too, so the first byte sits at bits 16 to 23 whatever the number
            // of letters: "TQ==" gives 0x4d0000 and yields the one byte 0x4d.
            group <<= 6;
            if (j >= letters)
                continue;
            const std::int8_t value = kDecodeTable[static_cast<unsigned char>(text[i + j])];
            if (value < 0)
                return std::nullopt;
            group |= static_cast<std::uint32_t>(value);
        }
        data.push_back(static_cast<std::uint8_t>(group >> 16));
        if (letters > 2)
            data.push_back(static_cast<std::uint8_t>(group >> 8));
        if (letters > 3)
            data.push_back(static_cast<std::uint8_t>(group));
    }
    return data;
}

std::string hexEncode(const Data& data)
{
    return hexEncode(data.data(), data.size());
}

} // namespace vorlix
