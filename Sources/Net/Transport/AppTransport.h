#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"

#include <memory>
#include <optional>
#include <stop_token>

namespace vorlix {

// A channel of whole byte messages to one peer (local network, relay, encryption over either).
// Whatever a transport does to the bytes on the way, each message arrives whole, once and in
// order; it never looks into the JSON it carries. Over a project-server connection the client
// sends a hello then requests, the server a hello response then events, one JSON document each.
class AppTransport {
public:
    virtual ~AppTransport() = default;

    // Hands one whole message to the peer; returns once the transport has passed it on, throws
    // the transport's error when it cannot.
    virtual Task<> send(Data message, std::stop_token stop = {}) = 0;

    // The peer's messages in arrival order, one buffer each; ends when the channel ends (the
    // peer closed, a failure, or close()). One reader at a time: a hello exchange and the reader
    // after it share this one stream, so the first message after the hello is the first request.
    virtual AsyncStream<Data>& messages() = 0;

    // Closes the channel and ends messages(). Never fails: a stop ends only the caller's wait.
    virtual Task<> close(std::stop_token stop = {}) = 0;
};

// The transport's next message, or none once the channel ended, failed or the wait was
// stopped: for readers to whom all three mean the same, nothing more comes in.
Task<std::optional<Data>> nextMessageOrEnd(std::shared_ptr<AppTransport> transport, std::stop_token stop = {});

} // namespace vorlix
