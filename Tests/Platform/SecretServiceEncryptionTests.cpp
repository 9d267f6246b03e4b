/*
 * Checks the key agreement and the encryption of secrets without a running service. Fixed values
 * computed by other tools pin each stage in turn: exponent to public key, peer key to shared
 * value, shared value to session key, and session key with IV to ciphertext. Further tests cover
 * peer values that must be refused and a full exchange between two freshly made sides, where each
 * must agree on the other's public key before secrets can pass.
 */
#include "Platform/Keychain/SecretServiceEncryption.h"

#include "Support/Hex.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlix {
namespace {

using test::fromHex;

// Copies just the characters, with no terminating zero, so the length is that of the text.
Data text(std::string_view value)
{
    return Data(value.begin(), value.end());
}

// Worked out independently: the group arithmetic with Python's pow() over the RFC 2409 prime,
// the key with `openssl kdf -keylen 16 -kdfopt digest:SHA256 -kdfopt hexkey:<shared> HKDF`,
// the ciphertexts with `openssl enc -aes-128-cbc -K <key> -iv <iv> -nosalt`. The peer's
// exponent was chosen so that the shared value starts with a zero byte, which must be kept:
// both sides stretch the full 128 bytes.
const Data ourExponent = fromHex("1234567890abcdef1234567890abcdef1234567890abcdef1234567890abcdef"
                                 "1234567890abcdef1234567890abcdef1234567890abcdef1234567890abcdef"
                                 "1234567890abcdef1234567890abcdef1234567890abcdef1234567890abcdef"
                                 "1234567890abcdef1234567890abcdef1234567890abcdef1234567890abcdef");
// The generator 2 raised to ourExponent, modulo the prime.
const Data ourPublicKey = fromHex("779252ad02ec9bf5f49437c89a6018113aec1cc48ee1f4c36c166c13e829d54f"
                                  "db1814858eacad25f1707702454b72cf9cb7038e12ca28a49d0a8be48b883c25"
                                  "241b2c90695326a70baf8be54ae41a4f7c5a7c403e7040d3506b2cef6871d45f"
                                  "d576a6ab548f973273b6fe7cf4fbeaeca66db684c36c96de951b2a7ab0046f63");
const Data peerPublicKey = fromHex("0a723364f7ed7b58dc0707534986c4b2b65f89c1ff0149aaefff2f7952a7851e"
                                   "ebb54fc25bf20c2b9ce0fd9b3e9f3107409717f9c2afaf6c3f73593e0029555f"
                                   "c08639d483a1b0052544575a05ce9bede794c81640e8f163886ef7e711c75646"
                                   "7b07cea73884dcb73cb51df33b5d61487c3f300d9b45137148c6ccb2f89a93bd");
// The first byte is the zero that matters: without it 127 bytes would be stretched and a different
// session key would result.
const Data sharedValue = fromHex("00d1ede9f7bbe301c5c698956b9aa8eea6c889ec7ecd5d19c873fcdf308f0433"
                                 "ec9ed92534411cd15d48c49c747c204cdb04ec7c54a7dae25c6a252d89591540"
                                 "7a78196a87c8a86a751827fb6a8520edb429fccec7c07dd66efba0246107725b"
                                 "a9846ceb188d6f1d88d2264b15b850434c31b7e364358b010353da5e2e8c8841");
// Sixteen bytes, the key size of AES-128.
const Data sessionKey = fromHex("7dd0f5560fffb5752ae712135630b7ed");
const Data iv = fromHex("000102030405060708090a0b0c0d0e0f");

TEST(SecretServiceEncryption, MatchesIndependentlyComputedKeysAndCiphertexts)
{
    EXPECT_EQ(SecretServiceEncryption::publicKeyFor(ourExponent), ourPublicKey);
    const auto shared = SecretServiceEncryption::sharedSecret(ourExponent, peerPublicKey);
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared, sharedValue);
    // Guards the fixture itself: with another peer key the leading zero would probably be gone and
    // that case would go untested.
    EXPECT_EQ(shared->front(), 0);
    // Starts from the constant and not from the computed value, so a failure here points at the
    // key derivation alone.
    EXPECT_EQ(SecretServiceEncryption::keyFromSharedSecret(sharedValue), sessionKey);

    struct Case {
        const char* name;
        Data plaintext;
        Data ciphertext;
    };
    // The first text is 17 bytes, 14 ASCII characters and a three-byte sign, so it pads to two
    // blocks, or 32 bytes. Empty input still yields one full block, because the padding is always
    // at least one byte.
    const Case cases[] = {
        { "text with a multi-byte sign", text("session token \xe2\x9c\x93"),
            fromHex("c394ee5a167f2b30d9cb9473d4b2c45806b7d17a10e5112bd91e6a1cdf56126d") },
        { "nothing, which is one block of padding", Data {}, fromHex("555b55e32ee03d099fa522da0d48d765") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SecretServiceEncryption::encrypt(sessionKey, iv, c.plaintext), c.ciphertext);
        EXPECT_EQ(SecretServiceEncryption::decrypt(sessionKey, iv, c.ciphertext), c.plaintext);
    }
}

// These values make the result predictable whatever the exponent is: 0 and p give 0, 1 gives 1,
// and p - 1 gives 1 or p - 1. An observer could then derive the session key without knowing either
// exponent.
TEST(SecretServiceEncryption, RefusesPeerValuesThatWouldFixTheSharedKey)
{
    Data prime = fromHex("ffffffffffffffffc90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74"
                         "020bbea63b139b22514a08798e3404ddef9519b3cd3a431b302b0a6df25f1437"
                         "4fe1356d6d51c245e485b576625e7ec6f44c42e9a637ed6b0bff5cb6f406b7ed"
                         "ee386bfb5a899fa5ae9f24117c4b1fe649286651ece65381ffffffffffffffff");
    Data primeLessOne = prime;
    // The prime ends in ff, so lowering the last byte by one needs no borrow.
    primeLessOne.back() = 0xfe;
    struct Case {
        const char* name;
        Data peer;
    };
    const Case cases[] = {
        { "empty", Data {} },
        { "zero", Data(128, 0) },
        { "one", Data { 1 } },
        { "p - 1", primeLessOne },
        { "p", prime },
        { "longer than the group", Data(129, 0xff) },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(SecretServiceEncryption::sharedSecret(ourExponent, c.peer)) << c.name;
    // A single byte is accepted here, so "one" above is refused for its value and not for being
    // short.
    EXPECT_TRUE(SecretServiceEncryption::sharedSecret(ourExponent, Data { 2 }));
}

TEST(SecretServiceEncryption, TwoSidesAgreeAndTamperedSecretsDoNotOpen)
{
    auto ours = SecretServiceEncryption::make();
    auto theirs = SecretServiceEncryption::make();
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(ours->publicKey().size(), SecretServiceEncryption::groupSize);
    EXPECT_NE(ours->publicKey(), theirs->publicKey());
    // There is no session key until agree has succeeded, so seal returns nothing.
    EXPECT_FALSE(ours->seal(text("before agreeing")));

    // Each side takes the other's public key; both then hold the same session key.
    ASSERT_TRUE(ours->agree(theirs->publicKey()));
    ASSERT_TRUE(theirs->agree(ours->publicKey()));
    const auto first = ours->seal(text("token"));
    const auto second = ours->seal(text("token"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->iv, second->iv); // a fresh IV for every secret
    EXPECT_NE(first->ciphertext, second->ciphertext);
    EXPECT_EQ(theirs->open(first->iv, first->ciphertext), text("token"));

    // Broken padding does not open; a wrong IV length is refused outright.
    Data tampered = first->ciphertext;
    // "token" fills one padded block, and flipping a ciphertext bit scrambles that whole block on
    // decryption. The padding then usually fails, but about once in 256 it looks valid by chance,
    // so the check also accepts a result that differs from the token.
    tampered.back() ^= 0x01;
    const auto opened = theirs->open(first->iv, tampered);
    EXPECT_TRUE(!opened || *opened != text("token"));
    EXPECT_FALSE(theirs->open(Data(8, 0), first->ciphertext));
    // Five bytes are not a whole number of 16-byte blocks.
    EXPECT_FALSE(theirs->open(first->iv, Data(5, 0)));
}

} // namespace
} // namespace vorlix
