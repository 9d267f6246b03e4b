#pragma once

#include "Base/Core/Data.h"
#include "Base/Core/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace vorlix {

// The system's random source could not deliver. Nothing falls back to a weaker source.
class SecureRandomError : public Error {
public:
    enum class Case { sourceFailed };

    explicit SecureRandomError(std::string detail) : m_detail(std::move(detail)) { }
    Case errorCase() const { return Case::sourceFailed; }
    std::string description() const override { return "Secure random source failed: " + m_detail; }

private:
    std::string m_detail;
};

Data sha256(const Data& data);
Data sha256(std::string_view bytes);
// Lower-case hexadecimal digest.
std::string sha256Hex(const Data& data);
std::string sha256Hex(std::string_view bytes);

// Cryptographically secure bytes; throws SecureRandomError when the source fails.
Data secureRandomBytes(std::size_t count);
// Lower-case hexadecimal text of `bytes` secure random bytes: tokens, codes, challenges.
std::string randomHex(std::size_t bytes);

// Whether a secret someone sent is the one we hold, in a time that says nothing of how much of
// it was right.
bool sameSecret(std::string_view sent, std::string_view held);

// The cryptography library refused an operation: an unusable key, a failed agreement, a box
// that is not authentic. The text says which, never what the key or the plaintext was.
class CryptoError : public Error {
public:
    enum class Case {
        invalidLength, // a key, nonce, box or output length the operation cannot take
        keyRejected, // a peer key the library refuses, or one that makes the secret known to anyone
        notAuthentic, // a box not sealed under this key unchanged, or one received out of order
        libraryFailed, // the library failed on its own; the text carries its reason
    };

    CryptoError(Case errorCase, std::string detail) : m_case(errorCase), m_detail(std::move(detail)) { }
    Case errorCase() const { return m_case; }
    std::string description() const override { return m_detail; }

private:
    Case m_case;
    std::string m_detail;
};

// An ephemeral Curve25519 key-agreement key (X25519, RFC 7748). Keys travel in their raw
// 32-byte form. Copies share the one private key; it never leaves this object.
class X25519PrivateKey {
public:
    static constexpr std::size_t keyLength = 32;

    // A fresh key from the secure random source; throws CryptoError when none can be made.
    static X25519PrivateKey generate();

    Data publicKey() const { return m_publicKey; }

    // The 32-byte shared secret with a peer's raw public key. Throws CryptoError for a key that
    // is not 32 bytes or that the library rejects, and for an all-zero secret (a low-order peer
    // key forces it, whatever our key is, so the secret would be known to anyone).
    Data sharedSecret(const Data& peerPublicKey) const;

private:
    X25519PrivateKey(std::shared_ptr<evp_pkey_st> key, Data publicKey) : m_key(std::move(key)), m_publicKey(std::move(publicKey)) { }

    std::shared_ptr<evp_pkey_st> m_key;
    Data m_publicKey;
};

// HKDF (RFC 5869) with SHA-256: `length` bytes (at most 255 * 32) from the input key material.
Data hkdfSHA256(const Data& inputKeyMaterial, const Data& salt, const Data& info, std::size_t length);

// AES-256-GCM boxes in combined form: the 12-byte nonce, the ciphertext (as long as the
// plaintext) and the 16-byte tag, with no additional authenticated data. The caller chooses the
// nonce and must never use one twice under the same key.
struct AESGCM {
    static constexpr std::size_t keyLength = 32;
    static constexpr std::size_t nonceLength = 12;
    static constexpr std::size_t tagLength = 16;
    static constexpr std::size_t overhead = nonceLength + tagLength;

    // Throws CryptoError for a key or nonce of the wrong length, or when the library fails.
    static Data seal(const Data& key, const Data& nonce, const std::uint8_t* plaintext, std::size_t length);
    static Data seal(const Data& key, const Data& nonce, const Data& plaintext) { return seal(key, nonce, plaintext.data(), plaintext.size()); }
    // The plaintext of a combined box, opened in the box's own buffer (a large message is not
    // copied again); throws CryptoError for a box shorter than `overhead`, a key of the wrong
    // length, or a box that was not sealed under this key unchanged.
    static Data open(const Data& key, Data box);
};

} // namespace vorlix
