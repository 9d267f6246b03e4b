#include "Base/Core/Crypto.h"

#include <gtest/gtest.h>

using namespace vorlix;

TEST(Crypto, Sha256MatchesKnownDigests)
{
    struct Case {
        std::string input;
        std::string_view hex;
    };
    const Case cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sha256Hex(c.input), c.hex);
        EXPECT_EQ(sha256Hex(dataFromString(c.input)), c.hex);
        EXPECT_EQ(hexEncode(sha256(dataFromString(c.input))), c.hex);
        EXPECT_EQ(sha256(c.input).size(), 32u);
    }
}

TEST(Crypto, SecureRandomGivesTheRequestedCountOfFreshBytes)
{
    EXPECT_TRUE(secureRandomBytes(0).empty());
    const Data first = secureRandomBytes(32);
    const Data second = secureRandomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, second);
    EXPECT_EQ(secureRandomBytes(100000).size(), 100000u);
}
