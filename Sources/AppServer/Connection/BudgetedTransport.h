#pragma once

#include "Net/Transport/AppTransport.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/StreamBudget.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Data.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace vorlix {

// What a peer's message costs us while it waits for the server.
struct PeerMessageCharge {
    // What holding a waiting message takes besides its bytes (its place in the queue, its
    // allocation), so that a flood of empty or tiny messages also reaches a budget.
    static constexpr std::size_t perMessage = 64;
    // What one value of a JSON document costs once the document is parsed: its slot in its
    // container (with the room a growing container keeps) and, for a container or a string, the
    // allocation behind it. Measured: a request of 24 MiB made of empty arrays took 443 MiB to
    // decode, 55 bytes for each of its values.
    static constexpr std::size_t perJSONValue = 64;

    // Bytes the server never looks into (sealed boxes on their way to being opened).
    static std::size_t opaque(const Data& message) { return message.size() + perMessage; }
    // What decoding takes for each byte of text: the parser builds a string in a buffer that
    // grows by doubling (up to three times its length while it moves), and the decoded request
    // keeps a copy. Measured: a request of 3 MiB that is mostly one image peaks at under four
    // times its length.
    static constexpr std::size_t perTextByte = 4;
    // A request on its way to being decoded, at what decoding it will take: its text, and a
    // value's cost for every container, member and element the text opens. Read in one pass that
    // allocates nothing; an upper bound, since a parse never makes more values than the text has
    // openings and separators.
    static std::size_t decoded(const Data& message);
};

// A transport as the server reads it: the inner transport's messages pass through a stream
// that counts what the peer has sent and the server has not taken yet. The inner transports
// read their peer as fast as it sends, so what a peer sends faster than the server carries it
// out waits here, where it is counted; a message that would take the count past the budget
// ends the reading, drops what waits (the peer is gone as far as the server is concerned) and
// calls onOverBudget, whose business it is to drop the peer.
class BudgetedTransport : public AppTransport {
public:
    using Charge = StreamBudget<Data>::Charge;

    BudgetedTransport(std::shared_ptr<AppTransport> inner, std::size_t budget, Charge charge, std::function<void()> onOverBudget);

    Task<> send(Data message, std::stop_token stop = {}) override { return m_inner->send(std::move(message), std::move(stop)); }
    AsyncStream<Data>& messages() override { return *m_messages; }
    Task<> close(std::stop_token stop = {}) override;

private:
    BudgetedTransport(std::shared_ptr<AppTransport> inner, std::size_t budget, Charge charge, std::function<void()> onOverBudget,
        std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream);

    static Task<> pump(std::shared_ptr<AppTransport> inner, StreamBudget<Data> out, std::weak_ptr<AsyncStream<Data>> waiting,
        std::function<void()> onOverBudget, std::stop_token stop);

    std::shared_ptr<AppTransport> m_inner;
    // Shared with the pump, which drops what waits in it when the peer goes past its budget.
    std::shared_ptr<AsyncStream<Data>> m_messages;
    AsyncStream<Data>::Continuation m_continuation;
    TaskHandle m_pump;
};

} // namespace vorlix
