#pragma once

#include "ProjectProtocol/Protocol/AppServerEvent.h"
#include "Base/Async/BatchQueue.h"
#include "Base/Async/Task.h"

#include <cstddef>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorlix {

// Between a bridged connection's events and the client's transport: one side appends each
// event as it appears, the sender takes everything gathered whenever it is ready again. While
// the client keeps up each batch holds one event; while a send is slow the events made
// meanwhile go out together, in order. Nothing is dropped, reordered or merged. One producer,
// one consumer.
class AppServerEventBatcher {
public:
    AppServerEventBatcher();

    void append(AppServerEvent event) { m_queue.push(std::move(event)); }
    // Everything gathered, waiting for at least one event; never an empty batch. None once
    // finished and drained, or when the wait is stopped or released by cancelWaiter().
    Task<std::optional<std::vector<AppServerEvent>>> nextBatch(std::stop_token stop = {}) { return m_queue.nextBatch(std::move(stop)); }
    // The end of input: what is gathered is still handed out once.
    void finish() { m_queue.finish(); }
    // Releases a waiting consumer with nothing; gathered events stay for the next call.
    void cancelWaiter() { m_queue.cancelWaiter(); }

    bool isFinished() const { return m_queue.isFinished(); }
    // Payload bytes gathered and not yet taken: what a client that stopped reading holds here.
    std::size_t pendingBytes() const { return m_queue.pendingWeight(); }

private:
    BatchQueue<AppServerEvent> m_queue;
};

} // namespace vorlix
