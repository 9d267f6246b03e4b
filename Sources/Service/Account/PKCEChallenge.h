#pragma once

#include "Base/Core/Data.h"

#include <cstddef>
#include <functional>
#include <string>

namespace vorlix {

// One verifier and its S256 challenge for one browser sign-in attempt (RFC 7636). A new
// value is made for every attempt; nothing here is stored.
class PKCEChallenge {
public:
    using RandomSource = std::function<Data(std::size_t count)>;

    // Reads 32 bytes from the system's secure random source. Throws SecureRandomError when
    // that source fails: sign-in must not go on without a secure verifier.
    PKCEChallenge();
    // The same from the given source, which must deliver exactly the bytes asked for.
    explicit PKCEChallenge(const RandomSource& random);

    // 43 characters of unpadded Base64url encoding 32 random bytes.
    const std::string& verifier() const { return m_verifier; }
    // 43 characters of unpadded Base64url encoding SHA-256 of the verifier's bytes.
    const std::string& challenge() const { return m_challenge; }
    const std::string& method() const { return m_method; }

private:
    std::string m_verifier;
    std::string m_challenge;
    std::string m_method;
};

} // namespace vorlix
