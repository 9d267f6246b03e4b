#pragma once

#include "AppServer/Protocol/AppServerEvent.h"
#include "Base/Async/Task.h"
#include "Base/Async/Wakeup.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorlix {

// Between a bridged connection's events and the client's transport: one side appends each
// event as it appears, the sender takes everything gathered whenever it is ready again. While
// the client keeps up each batch holds one event; while a send is slow the events made
// meanwhile go out together, in order. Nothing is dropped, reordered or merged. One producer,
// one consumer; main thread only.
class AppServerEventBatcher {
public:
    AppServerEventBatcher() = default;
    // A consumer still waiting is released with nothing.
    ~AppServerEventBatcher() { cancelWaiter(); }
    AppServerEventBatcher(const AppServerEventBatcher&) = delete;
    AppServerEventBatcher& operator=(const AppServerEventBatcher&) = delete;

    void append(AppServerEvent event);
    // Everything gathered, waiting for at least one event; never an empty batch. None once
    // finished and drained, or when the wait is stopped or released by cancelWaiter().
    Task<std::optional<std::vector<AppServerEvent>>> nextBatch(std::stop_token stop = {});
    // The end of input: what is gathered is still handed out once.
    void finish();
    // Releases a waiting consumer with nothing; gathered events stay for the next call.
    void cancelWaiter();

    bool isFinished() const { return m_isFinished; }
    // Payload bytes gathered and not yet taken: what a client that stopped reading holds here.
    std::size_t pendingBytes() const { return m_pendingBytes; }

private:
    struct Waiter {
        std::shared_ptr<detail::Wakeup> wakeup = std::make_shared<detail::Wakeup>();
        std::optional<std::vector<AppServerEvent>> batch;
    };

    std::vector<AppServerEvent> takeBuffer();
    std::shared_ptr<Waiter> takeWaiter();

    std::vector<AppServerEvent> m_buffer;
    std::shared_ptr<Waiter> m_waiter;
    bool m_isFinished = false;
    std::size_t m_pendingBytes = 0;
};

} // namespace vorlix
