/*
 * Makes a random verifier and derives its challenge by hashing the verifier with SHA-256, writing
 * both in URL-safe Base64.
 */
#include "Service/Account/PKCEChallenge.h"

#include "Base/Core/Crypto.h"

#include <algorithm>

namespace vorlix {

namespace {

constexpr std::size_t verifierByteCount = 32;

std::string base64URLWithoutPadding(const Data& bytes)
{
    std::string text = base64Encode(bytes);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    // 32 bytes encode to 44 characters ending in one '='; dropping it leaves 43.
    text.erase(std::remove(text.begin(), text.end(), '='), text.end());
    return text;
}

} // namespace

PKCEChallenge::PKCEChallenge() : PKCEChallenge(RandomSource(&secureRandomBytes))
{ }

PKCEChallenge::PKCEChallenge(const RandomSource& random) : m_method("S256")
{
    Data bytes = random(verifierByteCount);
    // A short read from the source is as much a failure as an error from it.
    if (bytes.size() != verifierByteCount)
        throw SecureRandomError("expected " + std::to_string(verifierByteCount) + " bytes, got " + std::to_string(bytes.size()));
    m_verifier = base64URLWithoutPadding(bytes);
    // The hash covers the 43 encoded characters, not the 32 raw bytes.
    m_challenge = base64URLWithoutPadding(sha256(m_verifier));
}

} // namespace vorlix
