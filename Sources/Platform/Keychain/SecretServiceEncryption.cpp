/*
 * Does the cryptography of an encrypted Secret Service session: Diffie-Hellman over a 1024-bit
 * prime, HKDF with SHA-256 to turn the shared value into a key, and AES-128-CBC for the secrets
 * themselves. make draws a key pair, agree combines it with the other side's public key and sets
 * m_key, and seal and open refuse to work until that has happened. OpenSSL and key derivation
 * failures come back as an empty optional or false. The private exponent and the session key live
 * as long as the object and are wiped in its destructor.
 */
#include "Platform/Keychain/SecretServiceEncryption.h"

#include "Base/Core/Crypto.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <exception>
#include <memory>

namespace vorlix {

// Writing zeros with memset just before the buffer is dropped could be optimised away;
// OPENSSL_cleanse is not. The container ends up empty as well.
void wipeSecret(Data& bytes)
{
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

namespace {

struct FreeNumber {
    // BN_clear_free overwrites the number before freeing it, which matters for the exponent and
    // the shared value.
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
struct FreeContext {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
struct FreeCipher {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Number = std::unique_ptr<BIGNUM, FreeNumber>;

Number number(const Data& bytes)
{
    // BN_bin2bn takes its length as an int, so a longer input would be cut short by the cast.
    if (bytes.size() > INT_MAX)
        return nullptr;
    return Number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

Number prime()
{
    return Number(BN_get_rfc2409_prime_1024(nullptr));
}

std::optional<Data> bytesOf(const BIGNUM* value)
{
    // Pads with leading zeros to a fixed width. The key derivation hashes these bytes, so dropping
    // a leading zero byte would give the two sides different keys for the same number.
    Data bytes(SecretServiceEncryption::groupSize);
    if (BN_bn2binpad(value, bytes.data(), static_cast<int>(bytes.size())) < 0)
        return std::nullopt;
    return bytes;
}

// base^exponent mod p, in constant time for the secret exponent.
std::optional<Data> power(const BIGNUM* base, const Data& exponentBytes)
{
    const Number p = prime();
    const Number exponent = number(exponentBytes);
    const Number result(BN_new());
    const std::unique_ptr<BN_CTX, FreeContext> context(BN_CTX_secure_new());
    if (!p || !exponent || !result || !context)
        return std::nullopt;
    BN_set_flags(exponent.get(), BN_FLG_CONSTTIME);
    if (BN_mod_exp_mont_consttime(result.get(), base, exponent.get(), p.get(), context.get(), nullptr) != 1)
        return std::nullopt;
    return bytesOf(result.get());
}

// Both directions share this; OpenSSL's default PKCS#7 padding is on, so decrypting fails when the
// last block does not end in valid padding.
std::optional<Data> crypt(const Data& key, const Data& iv, const Data& input, bool encrypting)
{
    if (key.size() != SecretServiceEncryption::keySize || iv.size() != SecretServiceEncryption::ivSize || input.size() > INT_MAX - 32)
        return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, FreeCipher> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypting ? 1 : 0) != 1)
        return std::nullopt;
    // A CBC IV is one block long, so ivSize is also the most that padding can add. Padding adds 1
    // to 16 bytes: 20 bytes of input become 32, and 32 become 48.
    Data output(input.size() + SecretServiceEncryption::ivSize);
    int written = 0;
    int finished = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) != 1
        || EVP_CipherFinal_ex(context.get(), output.data() + written, &finished) != 1) {
        // When decryption fails at the padding, the earlier blocks are already in output as
        // decrypted bytes.
        wipeSecret(output);
        return std::nullopt;
    }
    output.resize(static_cast<std::size_t>(written + finished));
    return output;
}

} // namespace

SecretServiceEncryption::SecretServiceEncryption(Data privateExponent, Data publicKey)
    : m_privateExponent(std::move(privateExponent))
    , m_publicKey(std::move(publicKey))
{ }

// Takes m_key along too, so a session moved after agree can still seal and open.
SecretServiceEncryption::SecretServiceEncryption(SecretServiceEncryption&& other) noexcept
    : m_privateExponent(std::move(other.m_privateExponent))
    , m_publicKey(std::move(other.m_publicKey))
    , m_key(std::move(other.m_key))
{ }

SecretServiceEncryption::~SecretServiceEncryption()
{
    wipeSecret(m_privateExponent);
    wipeSecret(m_key);
}

std::optional<SecretServiceEncryption> SecretServiceEncryption::make()
{
    // An exponent from 2 to p-2.
    const Number p = prime();
    const Number range(BN_new());
    const Number exponent(BN_secure_new());
    // The range is p-3 and the draw excludes its upper end, so adding 2 gives 2 to p-2. With p =
    // 23: the range is 20, the draw 0 to 19, the exponent 2 to 21.
    if (!p || !range || !exponent || !BN_sub(range.get(), p.get(), BN_value_one()) || !BN_sub_word(range.get(), 2)
        || BN_priv_rand_range(exponent.get(), range.get()) != 1 || !BN_add_word(exponent.get(), 2))
        return std::nullopt;
    auto privateExponent = bytesOf(exponent.get());
    if (!privateExponent)
        return std::nullopt;
    auto publicKey = publicKeyFor(*privateExponent);
    if (!publicKey) {
        // No object owns the exponent yet, so no destructor would wipe it.
        wipeSecret(*privateExponent);
        return std::nullopt;
    }
    return SecretServiceEncryption(std::move(*privateExponent), std::move(*publicKey));
}

// Goes through key making, agreement and sealing once and discards the result, leaving behind
// whatever OpenSSL sets up on first use. A failure is ignored, as nothing depends on the outcome.
void SecretServiceEncryption::prepare()
{
    auto pair = make();
    // Our own half is as good a peer as any for the steps an agreement takes.
    if (pair && pair->agree(pair->publicKey()))
        (void)pair->seal(Data(1, 0));
}

std::optional<Data> SecretServiceEncryption::publicKeyFor(const Data& privateExponent)
{
    const Number generator(BN_new());
    if (!generator || !BN_set_word(generator.get(), 2))
        return std::nullopt;
    return power(generator.get(), privateExponent);
}

// Accepts a peer value from 2 to p-2; with p = 23, highest is 22 and 2 to 21 pass. An empty key
// becomes the number zero and is refused by the lower bound.
std::optional<Data> SecretServiceEncryption::sharedSecret(const Data& privateExponent, const Data& peerPublicKey)
{
    const Number p = prime();
    const Number peer = number(peerPublicKey);
    const Number highest(BN_new());
    if (!p || !peer || !highest || !BN_copy(highest.get(), p.get()) || !BN_sub_word(highest.get(), 1))
        return std::nullopt;
    // 0, 1 and p-1 would make the shared value guessable, and anything beyond p is no value.
    if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), highest.get()) >= 0)
        return std::nullopt;
    return power(peer.get(), privateExponent);
}

std::optional<Data> SecretServiceEncryption::keyFromSharedSecret(const Data& sharedSecret)
{
    // No salt and no info: HKDF then uses a salt of zero bytes, as the other side does.
    try {
        return hkdfSHA256(sharedSecret, {}, {}, keySize);
    } catch (const CryptoError&) {
        return std::nullopt;
    }
}

std::optional<Data> SecretServiceEncryption::encrypt(const Data& key, const Data& iv, const Data& plaintext)
{
    return crypt(key, iv, plaintext, true);
}

std::optional<Data> SecretServiceEncryption::decrypt(const Data& key, const Data& iv, const Data& ciphertext)
{
    return crypt(key, iv, ciphertext, false);
}

// Sets m_key only after every step has succeeded, so a refused peer key leaves an earlier
// agreement in force.
bool SecretServiceEncryption::agree(const Data& peerPublicKey)
{
    auto shared = sharedSecret(m_privateExponent, peerPublicKey);
    if (!shared)
        return false;
    auto key = keyFromSharedSecret(*shared);
    wipeSecret(*shared);
    if (!key)
        return false;
    // The old key is wiped before the assignment, which could otherwise release its buffer with
    // the bytes still in it.
    wipeSecret(m_key);
    m_key = std::move(*key);
    return true;
}

std::optional<SecretServiceEncryption::Sealed> SecretServiceEncryption::seal(const Data& secret) const
{
    if (m_key.empty())
        return std::nullopt;
    Sealed sealed;
    try {
        // A fresh random IV for each call makes the same secret encrypt differently each time; the
        // receiver needs it to decrypt, so it is returned with the ciphertext.
        sealed.iv = secureRandomBytes(ivSize);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto ciphertext = encrypt(m_key, sealed.iv, secret);
    if (!ciphertext)
        return std::nullopt;
    sealed.ciphertext = std::move(*ciphertext);
    return sealed;
}

// An empty result covers a missing agreement, an IV of the wrong length and a failed decryption
// alike.
std::optional<Data> SecretServiceEncryption::open(const Data& iv, const Data& ciphertext) const
{
    if (m_key.empty())
        return std::nullopt;
    return decrypt(m_key, iv, ciphertext);
}

} // namespace vorlix
