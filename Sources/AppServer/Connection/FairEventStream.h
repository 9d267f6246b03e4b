#pragma once

#include "ProjectProtocol/Protocol/AppServerEvent.h"
#include "Base/Async/Task.h"
#include "Base/Async/Resumption.h"
#include "Base/JSON/JSONCodec.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

// A transcript update written when a connection first takes it and kept for the others that
// take it: an update replaced in every queue before it leaves (a message streamed faster than
// it is read) is never written. Shared by the streams it is queued on; main thread only.
class DeferredPayload {
public:
    // Throws when the update cannot be written.
    using Encode = std::function<Data()>;

    // `estimatedSize` stands for the bytes in the pending budget until they are written.
    DeferredPayload(Encode encode, std::size_t estimatedSize, std::string messageID)
        : m_encode(std::move(encode)), m_size(estimatedSize), m_messageID(std::move(messageID))
    { }
    // The bytes, written on the first call; none when they cannot be written (logged once).
    const Data* bytes();
    std::size_t estimatedSize() const { return m_size; }

private:
    Encode m_encode;
    std::optional<Data> m_bytes;
    bool m_failed = false;
    std::size_t m_size;
    std::string m_messageID;
};

// One connection's outgoing events, queued per subscription and taken round robin, one event
// per subscription per turn, so a busy subscription (a transcript being written) cannot hold
// back the others (the project list, a simulator). Within a subscription events leave in
// queue order. One consumer. Owned by the server's state of the connection; main thread only.
class FairEventStream {
public:
    FairEventStream() = default;
    // A consumer still waiting is released with nothing.
    ~FairEventStream() { cancelWaiter(); }
    FairEventStream(const FairEventStream&) = delete;
    FairEventStream& operator=(const FairEventStream&) = delete;

    // Above the largest single message (a file's contents): a client that lets more than
    // this pile up is not reading, and its queue would grow without end.
    static constexpr std::size_t defaultPendingByteBudget = std::size_t(256) << 20;

    // Encodes the resource messages sent to this connection. Streams share one encoder, so a
    // message fanned out to many connections is written once (EncodedPayloads).
    const JSONEncoder& encoder() const { return *m_encoder; }

    // Registering twice keeps one entry and its pending events.
    void addSubscription(const AppServerSubscriptionID& id);
    // Drops the subscription and its pending events; the next turn still starts where it would have.
    void removeSubscription(const AppServerSubscriptionID& id);

    // Queues one event; an event for an identifier that is not registered is dropped.
    void enqueue(AppServerWireEvent event, const AppServerSubscriptionID& id);

    // Queues a transcript message's update, in place of a pending update of the same message:
    // a message streamed in many updates holds at most one place in the queue, the oldest, with
    // the newest content. The update is written only when it is taken (by this stream's
    // encoder): most are replaced before they leave. One that cannot be written is dropped when
    // its turn comes.
    void enqueueDeferredTranscriptUpsert(std::shared_ptr<DeferredPayload> payload, const std::string& messageID, const AppServerSubscriptionID& id);

    // The next event round robin, without waiting; none when every queue is empty.
    std::optional<AppServerEvent> dequeueNext();
    // The next event, waiting for one; none once finished and empty, or when the wait is
    // stopped or released by cancelWaiter(). One waiter at a time.
    Task<std::optional<AppServerEvent>> nextEvent(std::stop_token stop = {});

    // No more events will be waited for: a waiter gets what is pending or nothing. Pending
    // events are still handed out afterwards.
    void finish();
    // Releases a waiting consumer with nothing; the stream stays usable.
    void cancelWaiter();

    bool isFinished() const { return m_isFinished; }
    bool hasWaiter() const;
    std::size_t pendingEventCount() const;
    // Payload bytes queued and not yet taken.
    std::size_t pendingBytes() const { return m_pendingBytes; }

    // Called once, the first time the pending bytes pass the budget; the owner closes the
    // connection (its client reconnects and its snapshots restore its state).
    void setPendingByteBudget(std::size_t budget, std::function<void()> onExceeded);

private:
    friend class DeferredPayload;
    struct Pending {
        AppServerWireEvent event;
        std::uint64_t sequence = 0;
        // Set for a transcript update, so a newer one finds it without decoding payloads.
        std::optional<std::string> upsertMessageID {};
        // An update to be written when taken; the event's payload is empty until then.
        std::shared_ptr<DeferredPayload> deferred {};
        // What this entry adds to the pending bytes: its payload's size, or the deferred
        // update's estimate.
        std::size_t countedBytes = 0;
    };
    // A first-in first-out queue that keeps its storage: a subscription's queue is filled and
    // emptied over and over, and taking an event must not cost an allocation (a deque frees
    // and allocates a block every few events of this size).
    class PendingQueue {
    public:
        bool empty() const { return m_head == m_items.size(); }
        std::size_t size() const { return m_items.size() - m_head; }
        Pending& front() { return m_items[m_head]; }
        Pending& operator[](std::size_t index) { return m_items[m_head + index]; }
        const Pending* begin() const { return m_items.data() + m_head; }
        const Pending* end() const { return m_items.data() + m_items.size(); }
        template<class... Args>
        void emplaceBack(Args&&... args) { m_items.push_back(Pending { std::forward<Args>(args)... }); }
        void popFront();

    private:
        std::vector<Pending> m_items;
        std::size_t m_head = 0;
    };
    struct Buffer {
        PendingQueue events;
        std::uint64_t nextSequence = 0;
        // Transcript message identifier → sequence of its pending update. Sequences in a
        // buffer are consecutive (events leave only from the front), so one subtraction finds it.
        std::unordered_map<std::string, std::uint64_t> pendingUpserts;
        // Where the buffer stands in the round-robin order.
        std::size_t orderIndex = 0;
    };
    struct Waiter {
        Resumption wakeup;
        std::optional<AppServerEvent> value;
    };

    static void logDroppedUpsert(const std::string& messageID, const std::exception& error);
    // The subscription's update of the message still waiting to be taken; none without one.
    Pending* pendingUpsert(Buffer& buffer, const std::string& messageID);
    void append(Buffer& buffer, AppServerWireEvent&& event, std::optional<std::string> upsertMessageID,
        std::shared_ptr<DeferredPayload> deferred = nullptr);
    // Puts the event and its payload (or deferred update) in the slot, recounting its bytes.
    void replace(Pending& slot, AppServerWireEvent&& event, std::shared_ptr<DeferredPayload> deferred);
    void resumeWaiter();
    // The waiter, unless a stop already released it.
    std::shared_ptr<Waiter> takeWaiter();
    void checkBudget();
    void setReady(std::size_t orderIndex, bool ready);
    // The first entry from `from` on, wrapping round, whose buffer holds events.
    std::optional<std::size_t> nextReady(std::size_t from) const;
    // Drops the entry's bit, moving the later entries' bits down one place with them.
    void eraseReadyBit(std::size_t orderIndex);

    // Every event looks its subscription up. The hasher is deliberately not noexcept: the
    // standard library then keeps each key's hash in its node, and a lookup no longer hashes
    // every identifier it passes in a bucket (it did, for every event).
    struct StoredHash {
        std::size_t operator()(const AppServerSubscriptionID& id) const { return std::hash<std::string>()(id.rawValue); }
    };
    std::unordered_map<AppServerSubscriptionID, Buffer, StoredHash> m_subscriptionBuffers;
    // The round-robin order; each entry points at its buffer (map nodes do not move), so a
    // turn costs no hashing.
    struct OrderEntry {
        AppServerSubscriptionID id;
        Buffer* buffer;
    };
    std::vector<OrderEntry> m_subscriptionOrder;
    // One bit per entry of the order, set while its buffer holds events: a turn finds the next
    // subscription with something to send a word at a time rather than visiting every empty
    // one (a connection may hold thousands of quiet subscriptions).
    std::vector<std::uint64_t> m_readyBits;
    std::size_t m_cursor = 0;
    bool m_isFinished = false;
    std::shared_ptr<Waiter> m_waiter;
    static std::shared_ptr<const JSONEncoder> sharedEncoder();
    std::shared_ptr<const JSONEncoder> m_encoder = sharedEncoder();
    std::size_t m_pendingBytes = 0;
    std::size_t m_pendingByteBudget = defaultPendingByteBudget;
    std::function<void()> m_onBudgetExceeded;
    bool m_budgetExceeded = false;
};

} // namespace vorlix
