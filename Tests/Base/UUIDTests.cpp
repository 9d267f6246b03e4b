/*
 * Checks that UUID text is parsed strictly but in either case, that it prints in both cases, and
 * that random values carry the version and variant bits and do not repeat.
 */
#include "Base/Core/UUID.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace vorlix;

TEST(UUID, ParsesEitherCaseAndPrintsBothForms)
{
    const std::string_view texts[] = {
        "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "e621E1F8-c36C-495a-93FC-0c247a3e6E5f",
    };
    for (std::string_view text : texts) {
        SCOPED_TRACE(std::string(text));
        const auto id = UUID::fromString(text);
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        EXPECT_EQ(id->lowercased(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
        // Bytes follow the order of the text: the first pair of digits is byte 0 and the last is
        // byte 15.
        EXPECT_EQ(id->bytes()[0], 0xe6);
        EXPECT_EQ(id->bytes()[15], 0x5f);
    }
}

TEST(UUID, RejectsMalformedText)
{
    // Three of these have the right 36 characters (the non-hex digit, the misplaced hyphen and the
    // leading space), so a check of the length alone would let them through.
    const std::string_view texts[] = {
        "",
        "e621e1f8c36c495a93fc0c247a3e6e5f", // no hyphens
        "{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}", // braces
        "e621e1f8-c36c-495a-93fc-0c247a3e6e5", // short
        "e621e1f8-c36c-495a-93fc-0c247a3e6e5f0", // long
        "e621e1f8-c36c-495a-93fc-0c247a3e6e5g", // not hex
        "e621e1f8c-36c-495a-93fc-0c247a3e6e5f", // hyphen misplaced
        " 621e1f8-c36c-495a-93fc-0c247a3e6e5f",
    };
    for (std::string_view text : texts) {
        SCOPED_TRACE(std::string(text));
        EXPECT_FALSE(UUID::fromString(text).has_value());
    }
}

TEST(UUID, RandomIsVersionFourAndDistinct)
{
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 64; ++i) {
        const UUID id = UUID::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        // The top two bits of byte 8 are the variant and must be 10, which leaves 0x80 to 0xbf.
        EXPECT_EQ(id.bytes()[8] & 0xc0, 0x80);
        // Twelve digits for bytes 0 to 5 and two hyphens come first, so index 14 is the high half
        // of byte 6, the version.
        EXPECT_EQ(id.uuidString()[14], '4');
        EXPECT_EQ(UUID::fromString(id.lowercased()), id);
        EXPECT_TRUE(seen.insert(id).second);
    }
    EXPECT_EQ(UUID().lowercased(), "00000000-0000-0000-0000-000000000000");
}
