#include "ProjectProtocol/Connection/EncryptedTransport.h"

#include "Base/Async/LoggingFailure.h"
#include "Base/Async/PacedContinuation.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Crypto.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace vorlix {

namespace {

// Both ends of a connection must use the same two texts; changing either makes this build
// unable to talk to earlier ones, which is what a change of the derivation should do.
constexpr std::string_view keySalt = "vorlix-e2e-v1";
constexpr std::string_view keyInfo = "relay-boxes";

// The 96-bit nonce of the count-th message: four zero bytes, then the count big-endian.
Data counterNonce(std::uint64_t count)
{
    Data nonce(AESGCM::nonceLength, 0);
    for (std::size_t i = 0; i < sizeof count; ++i)
        nonce[AESGCM::nonceLength - 1 - i] = static_cast<std::uint8_t>(count >> (8 * i));
    return nonce;
}

struct DirectionKeys {
    Data send;
    Data receive;
};

// One key per direction, so a box can never be sent back to the side that sealed it. Both
// ends order the two public keys the same way: the first half of the output seals what the
// side with the lower key sends.
DirectionKeys deriveKeys(const Data& secret, const Data& ownKey, const Data& peerKey)
{
    const bool ownIsLower = ownKey < peerKey;
    const Data& lower = ownIsLower ? ownKey : peerKey;
    const Data& higher = ownIsLower ? peerKey : ownKey;
    // Sized once and filled by copies: g++ 12 at -O3 takes an insert into a grown vector for a
    // write past its end (a false -Warray-bounds / -Wstringop-overflow).
    Data info(keyInfo.size() + lower.size() + higher.size());
    auto next = std::copy(keyInfo.begin(), keyInfo.end(), info.begin());
    next = std::copy(lower.begin(), lower.end(), next);
    std::copy(higher.begin(), higher.end(), next);
    const Data material = hkdfSHA256(secret, Data(keySalt.begin(), keySalt.end()), info, 2 * AESGCM::keyLength);
    Data lowerSends(material.begin(), material.begin() + AESGCM::keyLength);
    Data higherSends(material.begin() + AESGCM::keyLength, material.end());
    if (ownIsLower)
        return { std::move(lowerSends), std::move(higherSends) };
    return { std::move(higherSends), std::move(lowerSends) };
}

} // namespace

std::string EncryptedTransportError::description() const
{
    switch (m_case) {
    case Case::handshakeSizeMismatch:
        return "Handshake size mismatch: expected " + std::to_string(m_first) + " bytes, got " + std::to_string(m_second);
    case Case::unsupportedVersion:
        return "Unsupported encryption version: peer=" + std::to_string(m_first) + ", local=" + std::to_string(m_second);
    case Case::unsupportedCipher:
        return "Unsupported cipher: peer=" + std::to_string(m_first) + ", local=" + std::to_string(m_second);
    case Case::keyExchangeFailed:
        return "Encryption key exchange failed";
    case Case::sealFailed:
        return "Failed to seal encrypted message";
    }
    return "Encryption failed";
}

const Logger& EncryptedTransport::logger()
{
    static const Logger instance("VorlixAppServer", "EncryptedTransport");
    return instance;
}

Task<std::shared_ptr<EncryptedTransport>> EncryptedTransport::make(std::shared_ptr<AppTransport> inner, std::stop_token stop, Clock& clock)
{
    // This connection's alone: never stored, gone with this frame.
    const auto privateKey = X25519PrivateKey::generate();
    const Data ownKey = privateKey.publicKey();
    Data handshake(2 + ownKey.size());
    handshake[0] = version;
    handshake[1] = cipher;
    std::copy(ownKey.begin(), ownKey.end(), handshake.begin() + 2);
    co_await inner->send(std::move(handshake), stop);

    // A silent peer must not hold the connection open: closing the inner transport ends the
    // wait below with no message.
    TaskHandle guard([inner, clock = &clock](std::stop_token guardStop) -> Task<> {
        co_await sleep(handshakeTimeout, guardStop, *clock);
        logger().error("Encryption handshake timed out after {}s", handshakeTimeout.count());
        co_await inner->close();
    });
    // A stream that ended with an error brought no handshake either.
    std::optional<Data> peerHandshake = (co_await ignoringFailure(inner->messages().next(stop))).value_or(std::nullopt);
    guard.cancel();

    if (!peerHandshake)
        throw EncryptedTransportError::keyExchangeFailed();
    if (peerHandshake->size() != handshakeLength) {
        logger().error("Handshake size mismatch: expected {}, got {}", handshakeLength, peerHandshake->size());
        throw EncryptedTransportError::handshakeSizeMismatch(std::int64_t(handshakeLength), std::int64_t(peerHandshake->size()));
    }
    if ((*peerHandshake)[0] != version) {
        logger().error("Unsupported handshake version: {} (expected {})", (*peerHandshake)[0], version);
        throw EncryptedTransportError::unsupportedVersion((*peerHandshake)[0], version);
    }
    if ((*peerHandshake)[1] != cipher) {
        logger().error("Unsupported cipher: {} (expected {})", (*peerHandshake)[1], cipher);
        throw EncryptedTransportError::unsupportedCipher((*peerHandshake)[1], cipher);
    }
    const Data peerKey(peerHandshake->begin() + 2, peerHandshake->end());
    // Our own key coming back means the carrier reflected our handshake: there is no peer.
    if (peerKey == ownKey) {
        logger().error("The peer's handshake carries our own public key");
        throw EncryptedTransportError::keyExchangeFailed();
    }
    // A key no agreement can be made with (all zeros, or another point of small order, which
    // would make the secret one the carrier knows) ends the exchange as any other bad handshake.
    Data sharedSecret;
    try {
        sharedSecret = privateKey.sharedSecret(peerKey);
    } catch (const CryptoError& error) {
        if (error.errorCase() != CryptoError::Case::keyRejected)
            throw;
        logger().error("The peer's public key admits no key agreement: {}", error.description());
        throw EncryptedTransportError::keyExchangeFailed();
    }
    DirectionKeys keys = deriveKeys(sharedSecret, ownKey, peerKey);
    logger().info("Key exchange complete (v{}, cipher {})", version, cipher);
    co_return std::shared_ptr<EncryptedTransport>(
        new EncryptedTransport(std::move(inner), std::move(keys.send), std::move(keys.receive), &clock, AsyncStream<Data>::makeStream()));
}

EncryptedTransport::EncryptedTransport(std::shared_ptr<AppTransport> inner, Data sendKey, Data receiveKey, Clock* clock,
    std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream)
    : m_inner(std::move(inner))
    , m_sendKey(std::move(sendKey))
    , m_messages(std::move(stream.first))
    , m_continuation(std::move(stream.second))
{
    // The reader holds what it needs, not this object: the first message after the peer's
    // handshake may already be waiting in the inner stream and is read from there.
    m_decryption = TaskHandle([inner = m_inner, key = std::move(receiveKey), clock, continuation = m_continuation](std::stop_token stop) {
        return decrypt(inner, key, clock, continuation, std::move(stop));
    });
}

EncryptedTransport::~EncryptedTransport() = default;

Task<> EncryptedTransport::decrypt(
    std::shared_ptr<AppTransport> inner, Data key, Clock* clock, AsyncStream<Data>::Continuation continuation, std::stop_token stop)
{
    // Counter 0 is never sent, so the first box may carry 1.
    Data lastCounter(AESGCM::nonceLength, 0);
    // Boxes that did not open since the last line about them, and when the next line may be written.
    std::size_t unreported = 0;
    std::optional<Clock::Duration> nextReport;
    PacedContinuation<Data> out(continuation);
    for (;;) {
        std::optional<Data> box;
        try {
            box = co_await inner->messages().next(stop);
        } catch (...) {
            break;
        }
        if (!box || stop.stop_requested())
            break;
        std::optional<Data> plaintext;
        try {
            Data counter;
            if (box->size() >= AESGCM::overhead) {
                counter.assign(box->begin(), box->begin() + AESGCM::nonceLength);
                if (!(counter > lastCounter))
                    throw CryptoError(
                        CryptoError::Case::notAuthentic, "its counter is not above the last one received (replayed or reordered)");
            }
            plaintext = AESGCM::open(key, std::move(*box));
            lastCounter = std::move(counter);
        } catch (const std::exception& error) {
            // One bad box never ends the connection.
            ++unreported;
            const Clock::Duration now = clock->continuousNow();
            if (nextReport && now < *nextReport)
                continue;
            if (unreported == 1)
                logger().error("Failed to decrypt message: {}", error.what());
            else
                logger().error("Failed to decrypt message: {} ({} messages failed since the last report)", error.what(), unreported);
            unreported = 0;
            nextReport = now + unopenedBoxReportInterval;
            continue;
        }
        // The next box is read once this message has been taken: what the reader has not
        // taken waits below, where the inner transport's limits count it.
        bool wanted = false;
        try {
            wanted = co_await out.yield(std::move(*plaintext), stop);
        } catch (...) { }
        if (!wanted)
            break;
    }
    if (unreported > 0)
        logger().error("{} more messages failed to decrypt", unreported);
    continuation.finish();
}

Task<> EncryptedTransport::send(Data message, std::stop_token stop)
{
    return sealAndSend(shared_from_this(), std::move(message), std::move(stop));
}

Task<> EncryptedTransport::sealAndSend(std::shared_ptr<EncryptedTransport> transport, Data message, std::stop_token stop)
{
    // Sealed and handed to the inner transport before the first suspension, so boxes go out in
    // counter order (the receiver drops one that was overtaken as replayed).
    Data box = AESGCM::seal(transport->m_sendKey, counterNonce(++transport->m_sentCount), message);
    message = {};
    co_await transport->m_inner->send(std::move(box), std::move(stop));
}

Task<> EncryptedTransport::close(std::stop_token stop)
{
    m_decryption.cancel();
    m_continuation.finish();
    auto inner = m_inner;
    co_await inner->close(std::move(stop));
}

} // namespace vorlix
