/*
 * Wraps OpenSSL's hashing, key agreement, key derivation and authenticated encryption, plus the
 * kernel's random source, behind functions that return whole buffers or throw. Lengths are checked
 * before the library sees a pointer, so a wrong size is reported as invalidLength and not as a
 * library error. Library failures pass through one helper that turns OpenSSL's error queue into
 * the exception text. Sealing and opening share one box layout and one cipher object, and feed the
 * data through in bounded steps.
 */
#include "Base/Core/Crypto.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <sys/random.h>

namespace vorlix {

namespace {

// The library's reason for the failure just seen, and a clean error queue for the next call.
std::string libraryReason()
{
    // This takes the oldest entry of the calling thread's queue; entries queued after it are
    // discarded unread.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "no reason given";
    char reason[256] = {};
    ERR_error_string_n(code, reason, sizeof reason);
    return reason;
}

[[noreturn]] void failWithLibraryReason(std::string_view what, CryptoError::Case errorCase = CryptoError::Case::libraryFailed)
{
    throw CryptoError(errorCase, std::string(what) + ": " + libraryReason());
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

struct PKeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, PKeyContextDeleter>;

// A null key gives an empty pointer, so callers test the result and not the raw call.
std::shared_ptr<EVP_PKEY> ownedKey(EVP_PKEY* key)
{
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// Fetched once: looking the cipher up again for every message costs more than sealing a small one.
const EVP_CIPHER* aes256GCM()
{
    // Initialised once even when threads race here, then kept for the life of the process. A
    // failed fetch is kept as well, so later calls throw without trying again.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!cipher)
        failWithLibraryReason("AES-256-GCM is unavailable");
    return cipher;
}

// EVP updates take int lengths; larger inputs go through in steps.
constexpr std::size_t updateStep = 1u << 30;

} // namespace

Data sha256(const Data& data)
{
    Data digest(SHA256_DIGEST_LENGTH);
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

Data sha256(std::string_view bytes)
{
    Data digest(SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::string sha256Hex(const Data& data)
{
    return hexEncode(sha256(data));
}

std::string sha256Hex(std::string_view bytes)
{
    return hexEncode(sha256(bytes));
}

Data secureRandomBytes(std::size_t count)
{
    // Straight from the kernel: OpenSSL's generator keeps state per thread, which a pool thread
    // that draws a UUID then holds until it ends.
    Data bytes(count);
    // getrandom may deliver fewer bytes than asked, so the loop goes on from where the last call
    // stopped. If 400 bytes are wanted and 256 arrive, the next call asks for 144 at offset 256. A
    // signal that interrupts the call before it delivers anything is simply retried. A count of
    // zero makes no call and gives an empty buffer.
    std::size_t filled = 0;
    while (filled < count) {
        const auto got = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw SecureRandomError(std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::string randomHex(std::size_t bytes)
{
    return hexEncode(secureRandomBytes(bytes));
}

bool sameSecret(std::string_view sent, std::string_view held)
{
    if (sent.size() != held.size())
        return false;
    // Differences gather by OR and the loop has no early exit, so its length depends on the size
    // alone and not on where the first mismatch lies. 'a' against 'b' gives 0x61 ^ 0x62 = 3, and
    // no later byte can bring that back to zero.
    unsigned char difference = 0;
    for (std::size_t index = 0; index < sent.size(); ++index)
        difference |= static_cast<unsigned char>(sent[index] ^ held[index]);
    return difference == 0;
}

X25519PrivateKey X25519PrivateKey::generate()
{
    auto key = ownedKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    if (!key)
        failWithLibraryReason("X25519 key generation failed");
    Data publicKey(keyLength);
    // Goes in as the buffer's capacity and comes back as the number of bytes written, hence the
    // second check.
    std::size_t length = publicKey.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &length) != 1 || length != keyLength)
        failWithLibraryReason("X25519 public key unavailable");
    return X25519PrivateKey(std::move(key), std::move(publicKey));
}

Data X25519PrivateKey::sharedSecret(const Data& peerPublicKey) const
{
    // Checked first so that a wrong size is told apart from a key of the right size that the
    // library refuses.
    if (peerPublicKey.size() != keyLength)
        throw CryptoError(
            CryptoError::Case::invalidLength, "X25519 public key must be 32 bytes, got " + std::to_string(peerPublicKey.size()));
    auto peer = ownedKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size()));
    if (!peer)
        failWithLibraryReason("X25519 public key rejected", CryptoError::Case::keyRejected);
    PKeyContext context(EVP_PKEY_CTX_new(m_key.get(), nullptr));
    if (!context || EVP_PKEY_derive_init(context.get()) != 1)
        failWithLibraryReason("X25519 key agreement failed");
    // Once the context stands, the library fails only over the peer's key (it refuses one of
    // low order itself).
    if (EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1)
        failWithLibraryReason("X25519 key agreement failed", CryptoError::Case::keyRejected);
    Data secret(keyLength);
    std::size_t length = secret.size();
    if (EVP_PKEY_derive(context.get(), secret.data(), &length) != 1 || length != keyLength)
        failWithLibraryReason("X25519 key agreement failed", CryptoError::Case::keyRejected);
    // The OR of all the bytes is zero only when every byte is, and the loop reads the whole secret
    // whatever it holds.
    unsigned char any = 0;
    for (const std::uint8_t byte : secret)
        any |= byte;
    if (any == 0)
        throw CryptoError(CryptoError::Case::keyRejected, "X25519 key agreement failed: the shared secret is all zeros");
    return secret;
}

Data hkdfSHA256(const Data& inputKeyMaterial, const Data& salt, const Data& info, std::size_t length)
{
    // HKDF numbers its output blocks with one byte, so it can give at most 255 blocks of 32 bytes:
    // 8160 is accepted, 8161 is refused.
    if (length == 0 || length > 255 * SHA256_DIGEST_LENGTH)
        throw CryptoError(CryptoError::Case::invalidLength, "HKDF-SHA256 cannot give " + std::to_string(length) + " bytes");
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        failWithLibraryReason("HKDF is unavailable");
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    // The context keeps its own reference to the algorithm, so ours can go now, before the null
    // check that may throw.
    EVP_KDF_free(kdf);
    if (!context)
        failWithLibraryReason("HKDF is unavailable");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> owned(context, EVP_KDF_CTX_free);
    // A writable array because the parameter constructor takes a plain char pointer; the size of 0
    // passed with it makes the library measure the string itself.
    char digest[] = "SHA256";
    // The library reads these buffers and never writes them; its parameter type is not const.
    auto bytes = [](const Data& data) { return const_cast<std::uint8_t*>(data.data()); };
    // Room for digest, key, salt, info and the end marker. The count moves only when an entry is
    // added, so without salt and info the marker lands at index 2. The entries point into the
    // arguments and the local digest name and copy nothing, so those must stay alive until the
    // derivation below has run.
    OSSL_PARAM params[5];
    std::size_t count = 0;
    params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, bytes(inputKeyMaterial), inputKeyMaterial.size());
    // An absent salt is HKDF's default (zeros of the hash's length), as RFC 5869 has it.
    if (!salt.empty())
        params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, bytes(salt), salt.size());
    if (!info.empty())
        params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, bytes(info), info.size());
    params[count] = OSSL_PARAM_construct_end();
    Data output(length);
    if (EVP_KDF_derive(context, output.data(), output.size(), params) != 1)
        failWithLibraryReason("HKDF-SHA256 failed");
    return output;
}

Data AESGCM::seal(const Data& key, const Data& nonce, const std::uint8_t* plaintext, std::size_t length)
{
    if (key.size() != keyLength)
        throw CryptoError(CryptoError::Case::invalidLength, "AES-256-GCM key must be 32 bytes, got " + std::to_string(key.size()));
    // The library is given only a pointer and reads its default GCM nonce length of 12 bytes from
    // it, so a shorter buffer would be read past its end.
    if (nonce.size() != nonceLength)
        throw CryptoError(CryptoError::Case::invalidLength, "AES-GCM nonce must be 12 bytes, got " + std::to_string(nonce.size()));
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex2(context.get(), aes256GCM(), key.data(), nonce.data(), nullptr) != 1)
        failWithLibraryReason("AES-GCM sealing failed");
    // Nonce, ciphertext and tag lie end to end. For 100 bytes of plaintext the box has 128: the
    // nonce at 0, the ciphertext at 12 and the tag at 112.
    Data box(overhead + length);
    std::copy(nonce.begin(), nonce.end(), box.begin());
    std::uint8_t* out = box.data() + nonceLength;
    for (std::size_t done = 0; done < length;) {
        // The step is capped before the cast, so it fits an int: 2.5 GiB goes through as 1, 1 and
        // 0.5 GiB. GCM holds back no partial block, so each update must write exactly what it
        // read.
        const int step = static_cast<int>(std::min(length - done, updateStep));
        int written = 0;
        if (EVP_EncryptUpdate(context.get(), out + done, &written, plaintext + done, step) != 1 || written != step)
            failWithLibraryReason("AES-GCM sealing failed");
        done += static_cast<std::size_t>(step);
    }
    // The tag exists only once encryption is finalised, so the order of these two calls matters.
    int tail = 0;
    if (EVP_EncryptFinal_ex(context.get(), out + length, &tail) != 1 || tail != 0
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagLength), out + length) != 1)
        failWithLibraryReason("AES-GCM sealing failed");
    return box;
}

Data AESGCM::open(const Data& key, Data box)
{
    if (key.size() != keyLength)
        throw CryptoError(CryptoError::Case::invalidLength, "AES-256-GCM key must be 32 bytes, got " + std::to_string(key.size()));
    // A box of exactly 28 bytes passes: it is a sealed empty plaintext, and the decryption loop is
    // then skipped.
    if (box.size() < overhead)
        throw CryptoError(CryptoError::Case::invalidLength,
            "AES-GCM box of " + std::to_string(box.size()) + " bytes is shorter than its " + std::to_string(overhead)
                + " bytes of nonce and tag");
    const std::size_t length = box.size() - overhead;
    std::uint8_t* text = box.data() + nonceLength;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex2(context.get(), aes256GCM(), key.data(), box.data(), nullptr) != 1)
        failWithLibraryReason("AES-GCM opening failed");
    // In place: the library allows the output to be the input itself.
    for (std::size_t done = 0; done < length;) {
        const int step = static_cast<int>(std::min(length - done, updateStep));
        int written = 0;
        if (EVP_DecryptUpdate(context.get(), text + done, &written, text + done, step) != 1 || written != step)
            failWithLibraryReason("AES-GCM opening failed");
        done += static_cast<std::size_t>(step);
    }
    int tail = 0;
    // The expected tag must be set before the final call, which is where it is compared.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagLength), text + length) != 1)
        failWithLibraryReason("AES-GCM opening failed");
    // GCM writes nothing at the end; the buffer only has to be there (the plaintext may be empty).
    unsigned char scratch[16];
    // Until this call succeeds the decrypted bytes are unverified; on failure they go with the
    // local box and never reach the caller. The queue is cleared because this error has a fixed
    // text, and a leftover entry would otherwise be reported as the reason for a later failure.
    if (EVP_DecryptFinal_ex(context.get(), scratch, &tail) != 1) {
        ERR_clear_error();
        throw CryptoError(CryptoError::Case::notAuthentic, "AES-GCM authentication failed");
    }
    // Dropping the nonce moves the plaintext to the front, and the resize then cuts off the tag:
    // 128 bytes become 116, then 100.
    box.erase(box.begin(), box.begin() + nonceLength);
    box.resize(length);
    return box;
}

} // namespace vorlix
