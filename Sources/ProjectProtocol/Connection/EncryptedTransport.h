#pragma once

#include "Net/Transport/AppTransport.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

namespace vorlix {

// Why an encrypted transport could not be set up or could not seal a message; the description
// is what a user or a log sees.
class EncryptedTransportError : public Error {
public:
    enum class Case { handshakeSizeMismatch, unsupportedVersion, unsupportedCipher, keyExchangeFailed, sealFailed };

    static EncryptedTransportError handshakeSizeMismatch(std::int64_t expected, std::int64_t received)
    {
        return EncryptedTransportError(Case::handshakeSizeMismatch, expected, received);
    }
    static EncryptedTransportError unsupportedVersion(std::uint8_t peer, std::uint8_t local)
    {
        return EncryptedTransportError(Case::unsupportedVersion, peer, local);
    }
    static EncryptedTransportError unsupportedCipher(std::uint8_t peer, std::uint8_t local)
    {
        return EncryptedTransportError(Case::unsupportedCipher, peer, local);
    }
    static EncryptedTransportError keyExchangeFailed() { return EncryptedTransportError(Case::keyExchangeFailed, 0, 0); }
    static EncryptedTransportError sealFailed() { return EncryptedTransportError(Case::sealFailed, 0, 0); }

    Case errorCase() const { return m_case; }
    // handshakeSizeMismatch: the expected and the received length; unsupportedVersion and
    // unsupportedCipher: the peer's byte and ours. Zero for the other cases.
    std::int64_t first() const { return m_first; }
    std::int64_t second() const { return m_second; }

    std::string description() const override;

private:
    EncryptedTransportError(Case errorCase, std::int64_t first, std::int64_t second) : m_case(errorCase), m_first(first), m_second(second) { }

    Case m_case;
    std::int64_t m_first;
    std::int64_t m_second;
};

// End-to-end encryption over another transport, for project-server traffic that passes through
// the relay: whoever carries the bytes sees the two handshakes (public keys) and sealed boxes.
//
// Each side sends one 34-byte handshake as soon as it starts (version 1, cipher 1, its fresh
// X25519 public key); neither side leads. Every later message of the inner transport is one
// AES-256-GCM box in combined form: 12-byte nonce, ciphertext, 16-byte tag, 28 bytes more than
// the plaintext. Each direction has a key of its own, derived with HKDF-SHA256 over the shared
// secret and both public keys, and the nonce is the sender's message counter (big-endian, from
// 1), so a carrier that replays, reorders or reflects boxes gets them dropped, never delivered
// twice. The exchange is not authenticated: whoever runs the carrier can sit in the middle.
//
// Main thread only. Owns the inner transport: close() closes it, and dropping the last reference
// ends the reading of it.
class EncryptedTransport : public AppTransport, public std::enable_shared_from_this<EncryptedTransport> {
public:
    static constexpr std::uint8_t version = 1;
    static constexpr std::uint8_t cipher = 1; // X25519, HKDF-SHA256, AES-256-GCM
    static constexpr std::size_t handshakeLength = 34;
    static constexpr std::chrono::seconds handshakeTimeout { 10 };
    // Boxes that do not open are counted, and written about at most once in this time: enough
    // to show that a peer or carrier sends them, while a flood of them writes no more lines.
    static constexpr std::chrono::seconds unopenedBoxReportInterval { 10 };

    // Runs the key exchange over `inner`, over which nothing may have been sent or received yet,
    // and returns the transport once both keys are agreed. A peer silent for handshakeTimeout
    // on `clock` has the inner transport closed. Throws EncryptedTransportError
    // (keyExchangeFailed when the inner stream ends first, the peer answers with our own public
    // key or with one no agreement can be made with, or the time runs out), the inner
    // transport's send error, or CryptoError when the library fails otherwise. On failure
    // `inner` stays the caller's to close; a stop throws CancelledError.
    static Task<std::shared_ptr<EncryptedTransport>> make(
        std::shared_ptr<AppTransport> inner, std::stop_token stop = {}, Clock& clock = Clock::current());

    ~EncryptedTransport() override;
    EncryptedTransport(const EncryptedTransport&) = delete;
    EncryptedTransport& operator=(const EncryptedTransport&) = delete;

    // Seals the message under the next counter and sends the box. Boxes reach the inner
    // transport in the order the sends were called: each is sealed and handed over before the
    // send first suspends.
    Task<> send(Data message, std::stop_token stop = {}) override;
    // The opened messages in arrival order, each box read from the inner transport only once the
    // message before it has been taken here, so a reader that falls behind is held to the inner
    // transport's limits; a box that does not open (too short, not authentic,
    // a counter not above the last one) is skipped and logged: the first at once, then at most
    // one line per unopenedBoxReportInterval on the clock of make(), with the number skipped
    // since the last line. Ends with the inner stream or close().
    AsyncStream<Data>& messages() override { return m_messages; }
    // Stops reading, ends `messages` and closes the inner transport.
    Task<> close(std::stop_token stop = {}) override;

    static const Logger& logger();

private:
    EncryptedTransport(std::shared_ptr<AppTransport> inner, Data sendKey, Data receiveKey, Clock* clock,
        std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream);

    static Task<> decrypt(
        std::shared_ptr<AppTransport> inner, Data key, Clock* clock, AsyncStream<Data>::Continuation continuation, std::stop_token stop);
    static Task<> sealAndSend(std::shared_ptr<EncryptedTransport> transport, Data message, std::stop_token stop);

    std::shared_ptr<AppTransport> m_inner;
    Data m_sendKey;
    std::uint64_t m_sentCount = 0;
    AsyncStream<Data> m_messages;
    AsyncStream<Data>::Continuation m_continuation;
    TaskHandle m_decryption;
};

} // namespace vorlix
