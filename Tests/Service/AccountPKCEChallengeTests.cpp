/*
 * Checks how a PKCE verifier and its S256 challenge are made from 32 random octets, using fixed
 * octets, the default source, and sources that fail.
 */
#include "Service/Account/PKCEChallenge.h"

#include "Base/Core/Crypto.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

// An empty string passes, so callers check the length as well.
bool isUnpaddedBase64URL(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

} // namespace

TEST(PKCEChallenge, MatchesTheRFC7636AppendixBExample)
{
    // The octets of RFC 7636 Appendix B, standing in for the random source.
    const Data octets { 116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240, 91,
        88, 5, 88, 83, 132, 141, 121 };
    PKCEChallenge challenge([&](std::size_t count) {
        EXPECT_EQ(count, 32u);
        return octets;
    });
    EXPECT_EQ(challenge.verifier(), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(challenge.challenge(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(challenge.method(), "S256");
}

TEST(PKCEChallenge, FreshChallengesAreUnpaddedBase64URLAndDiffer)
{
    PKCEChallenge first;
    PKCEChallenge second;
    for (const auto* text : { &first.verifier(), &first.challenge(), &second.verifier(), &second.challenge() }) {
        // 32 octets are 256 bits; at 6 bits a character that takes 43 characters without padding.
        EXPECT_EQ(text->size(), 43u);
        EXPECT_TRUE(isUnpaddedBase64URL(*text)) << *text;
    }
    EXPECT_NE(first.verifier(), second.verifier());
}

TEST(PKCEChallenge, FailsWhenTheRandomSourceFailsOrFallsShort)
{
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void.
    EXPECT_THROW(PKCEChallenge([](std::size_t) -> Data { throw SecureRandomError("no entropy"); }), SecureRandomError);
    // One octet short, 31 of 32, is refused and not padded out.
    EXPECT_THROW(PKCEChallenge([](std::size_t count) { return Data(count - 1, 7); }), SecureRandomError);
    EXPECT_THROW(PKCEChallenge([](std::size_t) { return Data {}; }), SecureRandomError);
}
