/*
 * Checks UTF-8 validation in its strict form and in the form that tolerates a sequence cut short
 * by the end of the text.
 */
#include "Base/Text/UTF8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorlix;

TEST(UTF8, OnlyWellFormedSequencesPassAndACutOffEndOnlyWhenAllowed)
{
    struct Case {
        std::string bytes;
        bool wellFormed;
        // Set where the text stops inside a sequence that more bytes could still complete, as
        // "\xF0\x9F\x98" lacks its fourth byte. "\xC3(" is wrong in both forms, because "(" can
        // never continue a sequence.
        bool cutOffAtEnd = false;
    };
    const std::vector<Case> cases {
        { "", true },
        { "plain ASCII text, longer than one word", true },
        { "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true },
        { "\xC0\xAF", false },             // overlong "/"
        { "\xE0\x80\xAF", false },         // overlong, three bytes
        { "\xED\xA0\x80", false },         // a surrogate
        { "\xF4\x90\x80\x80", false },     // past U+10FFFF
        { "\xF5\x80\x80\x80", false },
        { "\x80 alone", false },
        { "\xC3( in the middle", false },
        { "ends cut off \xF0\x9F\x98", false, true },
        { "ends cut off \xC3", false, true },
        { "ends with a bad \xC3(", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWellFormedUTF8(c.bytes), c.wellFormed) << c.bytes;
        EXPECT_EQ(isWellFormedUTF8(c.bytes, IncompleteUTF8End::allowed), c.wellFormed || c.cutOffAtEnd) << c.bytes;
    }
}
