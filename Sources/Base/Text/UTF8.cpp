/*
 * Checks UTF-8 by its byte ranges alone, without decoding: the lead byte sets the sequence's
 * length and the range of its second byte.
 */
#include "Base/Text/UTF8.h"

#include <cstdint>
#include <cstring>

namespace vorlix {

bool isWellFormedUTF8(std::string_view text, IncompleteUTF8End end)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Plain ASCII eight bytes at a time: most text is.
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Only the second byte's range varies: after E0 and F0 the raised `low` shuts out overlong
        // forms, after ED the lowered `high` shuts out surrogates, and after F4 it stops at
        // U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Bytes before the cut have been checked by now, so even with `allowed` a final E0 80
            // fails, while E0 A0 passes.
            if (i + k >= size)
                return end == IncompleteUTF8End::allowed;
            const unsigned char next = bytes[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace vorlix
