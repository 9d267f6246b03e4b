#pragma once

#include "Base/Core/Data.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorlix {

// Overwrites bytes that held a secret, so that memory given back keeps none of it, and empties
// them.
void wipeSecret(Data& bytes);

// The Secret Service's encrypted transfer, "dh-ietf1024-sha256-aes128-cbc-pkcs7": the two sides
// agree on a key over the 1024-bit MODP group of RFC 2409 (the "Second Oakley Group",
// generator 2), the shared value padded to the group's 128 bytes is stretched with HKDF-SHA256
// (no salt, no info) into a 16-byte AES key, and every secret travels AES-128-CBC encrypted
// with PKCS#7 padding under a fresh random IV. Anyone watching the bus sees only ciphertext.
//
// One object is one session's half of the exchange; its private values are wiped when it goes.
class SecretServiceEncryption {
public:
    static constexpr std::string_view algorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
    static constexpr std::size_t groupSize = 128;
    static constexpr std::size_t keySize = 16;
    static constexpr std::size_t ivSize = 16;

    // A fresh random key pair; nothing when the crypto library fails.
    static std::optional<SecretServiceEncryption> make();
    // Takes the crypto library through a session's steps once, on throwaway values: its random
    // generator, the group arithmetic, the key derivation and the cipher are slow the first time
    // only. For a start that reads the keychain while it goes on with other work; any thread.
    static void prepare();
    ~SecretServiceEncryption();
    SecretServiceEncryption(SecretServiceEncryption&& other) noexcept;
    SecretServiceEncryption& operator=(SecretServiceEncryption&&) = delete;
    SecretServiceEncryption(const SecretServiceEncryption&) = delete;
    SecretServiceEncryption& operator=(const SecretServiceEncryption&) = delete;

    // Our half, sent with OpenSession: big-endian, groupSize bytes.
    const Data& publicKey() const { return m_publicKey; }
    // Derives the session key from the service's half; false when that is no valid public value
    // (outside 2 … p-2), which would let a forger choose the key.
    bool agree(const Data& peerPublicKey);

    struct Sealed {
        Data iv;
        Data ciphertext;
    };
    // Only after agree() succeeded.
    std::optional<Sealed> seal(const Data& secret) const;
    std::optional<Data> open(const Data& iv, const Data& ciphertext) const;

    // The steps, separately, so that each can be checked against known answers.
    static std::optional<Data> publicKeyFor(const Data& privateExponent);
    static std::optional<Data> sharedSecret(const Data& privateExponent, const Data& peerPublicKey);
    static std::optional<Data> keyFromSharedSecret(const Data& sharedSecret);
    static std::optional<Data> encrypt(const Data& key, const Data& iv, const Data& plaintext);
    static std::optional<Data> decrypt(const Data& key, const Data& iv, const Data& ciphertext);

private:
    SecretServiceEncryption(Data privateExponent, Data publicKey);

    Data m_privateExponent;
    Data m_publicKey;
    Data m_key;
};

} // namespace vorlix
