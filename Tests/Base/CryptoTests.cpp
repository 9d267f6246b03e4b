/*
 * Checks the cryptographic helpers against known answers and against input they have to refuse.
 * Hashing, key derivation and sealing are compared with fixed hex strings, while random bytes and
 * key agreement, which have no fixed answer, are checked by their properties. Sealing and opening
 * are tested as a pair: seal() puts nonce, ciphertext and tag into one box, and open() takes that
 * box apart. Refusals are expected as CryptoError.
 */
#include "Base/Core/Crypto.h"

#include "Support/Hex.h"

#include <gtest/gtest.h>

using namespace vorlix;
using vorlix::test::fromHex;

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
        // The same digest has to come out for text and for bytes, and from the hex helper as well
        // as from encoding the raw 32 bytes.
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
    // Two honest draws of 32 bytes coincide with a chance of 1 in 2^256, so equality would mean
    // that the generator repeats itself.
    EXPECT_NE(first, second);
    EXPECT_EQ(secureRandomBytes(100000).size(), 100000u);
}

TEST(Crypto, HKDFSHA256MatchesTheRFCTestCases)
{
    struct Case {
        const char* name;
        Data inputKeyMaterial;
        Data salt;
        Data info;
        std::string_view output;
    };
    const Case cases[] = {
        { "salt and info", Data(22, 0x0b), fromHex("000102030405060708090a0b0c"), fromHex("f0f1f2f3f4f5f6f7f8f9"),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865" },
        { "neither salt nor info", Data(22, 0x0b), {}, {},
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 42 bytes is more than one SHA-256 block and no multiple of it: the output takes all 32
        // bytes of the first block and 10 of the second, which covers both chaining and cutting
        // off.
        EXPECT_EQ(hexEncode(hkdfSHA256(c.inputKeyMaterial, c.salt, c.info, 42)), c.output);
    }
    EXPECT_THROW(hkdfSHA256(Data(32, 1), {}, {}, 0), CryptoError);
    // HKDF numbers its blocks with one byte, so 255 * 32 = 8160 bytes is the most it can give.
    // 8161 has to be refused, as is a length of 0.
    EXPECT_THROW(hkdfSHA256(Data(32, 1), {}, {}, 255 * 32 + 1), CryptoError);
}

TEST(Crypto, AESGCMSealsTheKnownAnswersInCombinedForm)
{
    struct Case {
        const char* name;
        Data key;
        Data nonce;
        Data plaintext;
        std::string_view ciphertextAndTag;
    };
    const Case cases[] = {
        { "empty plaintext", Data(32, 0), Data(12, 0), {}, "530f8afbc74536b9a963b4f1c4cb738b" },
        { "one zero block", Data(32, 0), Data(12, 0), Data(16, 0), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919" },
        { "four blocks", fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"), fromHex("cafebabefacedbaddecaf888"),
            fromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255"),
            "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
            "b094dac5d93471bdec1a502270e3cc6c" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Data box = AESGCM::seal(c.key, c.nonce, c.plaintext);
        // The overhead is 12 bytes of nonce and 16 of tag, so an empty plaintext still makes a box
        // of 28 bytes.
        EXPECT_EQ(box.size(), c.plaintext.size() + AESGCM::overhead);
        EXPECT_EQ(Data(box.begin(), box.begin() + 12), c.nonce);
        EXPECT_EQ(hexEncode(Data(box.begin() + 12, box.end())), c.ciphertextAndTag);
        EXPECT_EQ(AESGCM::open(c.key, box), c.plaintext);
    }
}

TEST(Crypto, AESGCMRefusesEveryBoxThatIsNotTheSealedOne)
{
    const Data key = secureRandomBytes(32);
    const Data box = AESGCM::seal(key, secureRandomBytes(12), dataFromString("the request"));
    // Works on a copy, so the cases do not affect each other and the untouched box can still be
    // opened at the end.
    auto flipped = [&](std::size_t index) {
        Data copy = box;
        copy[index] ^= 0x01;
        return copy;
    };
    struct Case {
        const char* name;
        Data key;
        Data box;
    };
    // The plaintext has 11 bytes, so the box has 39: nonce at 0 to 11, ciphertext at 12 to 22, tag
    // at 23 to 38. The indices flipped fall into one part each. The 27-byte box is one short of
    // nonce plus tag.
    const Case cases[] = {
        { "a bit of the nonce flipped", key, flipped(0) },
        { "a bit of the ciphertext flipped", key, flipped(12) },
        { "a bit of the tag flipped", key, flipped(box.size() - 1) },
        { "the last byte cut off", key, Data(box.begin(), box.end() - 1) },
        { "shorter than nonce and tag", key, Data(27, 0) },
        { "another key", secureRandomBytes(32), box },
        { "a key of 16 bytes", Data(key.begin(), key.begin() + 16), box },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(AESGCM::open(c.key, c.box), CryptoError);
    }
    // Shows that the refusals above come from the changes made, not from a box that could not be
    // opened at all.
    EXPECT_EQ(AESGCM::open(key, box), dataFromString("the request"));
    // Sealing checks its sizes too: first a nonce one byte short, then a key one byte short.
    EXPECT_THROW(AESGCM::seal(key, Data(11, 0), Data {}), CryptoError);
    EXPECT_THROW(AESGCM::seal(Data(31, 0), Data(12, 0), Data {}), CryptoError);
}

TEST(Crypto, X25519KeysAgreeOnOneSecretAndRefuseUnusablePeerKeys)
{
    const auto alice = X25519PrivateKey::generate();
    const auto bob = X25519PrivateKey::generate();
    ASSERT_EQ(alice.publicKey().size(), 32u);
    EXPECT_NE(alice.publicKey(), bob.publicKey());
    const Data secret = alice.sharedSecret(bob.publicKey());
    EXPECT_EQ(secret.size(), 32u);
    // Each side combines its own private key with the other's public key and has to reach the same
    // 32 bytes. A third key gives a different secret.
    EXPECT_EQ(secret, bob.sharedSecret(alice.publicKey()));
    EXPECT_NE(secret, alice.sharedSecret(X25519PrivateKey::generate().publicKey()));

    Data one(32, 0);
    // X25519 reads keys as little-endian numbers, so this is the coordinate 1. Private scalars are
    // multiples of 8, which turns such a low-order point into an all-zero secret whatever the
    // private key.
    one[0] = 1;
    struct Case {
        const char* name;
        Data peerKey;
    };
    const Case cases[] = {
        { "all zeros (the secret would be zeros)", Data(32, 0) },
        { "the point of order one", one },
        { "31 bytes", Data(31, 9) },
        { "33 bytes", Data(33, 9) },
        { "empty", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two 32-byte keys have the right size and are refused for the secret they lead to;
        // the others are refused for their length.
        EXPECT_THROW(alice.sharedSecret(c.peerKey), CryptoError);
    }
}
