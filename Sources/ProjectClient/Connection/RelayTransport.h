#pragma once

#include "Net/Transport/AppTransport.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"

#include <memory>
#include <stop_token>
#include <utility>

namespace vorlix {

class RelayClientConnection;

// A client's transport to a project server on another machine through the service's relay:
// one relay frame per message, nothing framed or encrypted here (an EncryptedTransport over it
// does that). Text frames arrive as their UTF-8 bytes. Main thread only.
class RelayTransport : public AppTransport {
public:
    // Takes a connection that connect() has been called on; it stays shared with its creator.
    explicit RelayTransport(std::shared_ptr<RelayClientConnection> client);
    ~RelayTransport() override;
    RelayTransport(const RelayTransport&) = delete;
    RelayTransport& operator=(const RelayTransport&) = delete;

    // One binary frame; RelayError's notConnected once the connection has ended.
    Task<> send(Data message, std::stop_token stop = {}) override;
    // Read from the relay connection at the reader's pace, so its backlog limit holds here: a
    // reader that falls that far behind gets what was held, then the end, and the relay
    // connection is let go. Ends when the relay connection ends or on close().
    AsyncStream<Data>& messages() override { return m_messages; }
    // Disconnects the relay connection and ends `messages`.
    Task<> close(std::stop_token stop = {}) override;

private:
    RelayTransport(std::shared_ptr<RelayClientConnection> client, std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream);

    std::shared_ptr<RelayClientConnection> m_client;
    AsyncStream<Data> m_messages;
    AsyncStream<Data>::Continuation m_continuation;
    TaskHandle m_forwarding;
};

} // namespace vorlix
