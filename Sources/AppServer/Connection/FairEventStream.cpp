/*
 * Queues a connection's outgoing events by subscription and hands them out in turns. Events enter
 * through append or replace, which keep the pending byte count right, and leave through
 * dequeueNext, which writes a deferred update only at that point. When a consumer is waiting, the
 * enqueue call itself takes the next event for it and wakes it. The order vector, each buffer's
 * orderIndex, the ready bits and the cursor describe the same order and have to change together. A
 * subscription must be added before its events are accepted.
 */
#include "AppServer/Connection/FairEventStream.h"

#include "Base/Async/PostTo.h"
#include "Base/Logging/Logger.h"

#include <bit>

namespace vorlix {

void FairEventStream::logDroppedUpsert(const std::string& messageID, const std::exception& error)
{
    static const Logger logger("VorlixAppServer", "FairEventStream");
    logger.error("Dropped an update of transcript message {} that could not be encoded: {}", messageID, error.what());
}

const Data* DeferredPayload::bytes()
{
    if (m_bytes)
        return &*m_bytes;
    // A failure is remembered, so other streams sharing this update neither encode it again nor
    // log it again.
    if (m_failed)
        return nullptr;
    try {
        m_bytes = m_encode();
    } catch (const std::exception& error) {
        m_failed = true;
        FairEventStream::logDroppedUpsert(m_messageID, error);
        return nullptr;
    }
    // The bytes are kept from here on, so whatever the encoder captured can be released.
    m_encode = nullptr;
    return &*m_bytes;
}

std::shared_ptr<const JSONEncoder> FairEventStream::sharedEncoder()
{
    // Never changed after it is made; only read, and only on the main thread.
    static const auto encoder = std::make_shared<const JSONEncoder>();
    return encoder;
}

void FairEventStream::addSubscription(const AppServerSubscriptionID& id)
{
    if (m_subscriptionBuffers.contains(id))
        return;
    auto entry = m_subscriptionBuffers.emplace(id, Buffer {}).first;
    entry->second.orderIndex = m_subscriptionOrder.size();
    m_subscriptionOrder.push_back(OrderEntry { id, &entry->second });
    // One word covers 64 entries; the 65th subscription adds a second word, with its bit clear
    // because its queue is empty.
    if (m_subscriptionOrder.size() > m_readyBits.size() * 64)
        m_readyBits.push_back(0);
}

void FairEventStream::removeSubscription(const AppServerSubscriptionID& id)
{
    auto found = m_subscriptionBuffers.find(id);
    if (found == m_subscriptionBuffers.end())
        return;
    // The counted bytes must be given back before the buffer is erased, or the total would stay
    // too high for good.
    for (const Pending& pending : found->second.events)
        m_pendingBytes -= pending.countedBytes;
    const std::size_t index = found->second.orderIndex;
    m_subscriptionBuffers.erase(found);
    m_subscriptionOrder.erase(m_subscriptionOrder.begin() + std::ptrdiff_t(index));
    // Entries behind the removed one moved down a place, and setReady relies on each buffer
    // knowing its current index.
    for (std::size_t later = index; later < m_subscriptionOrder.size(); ++later)
        --m_subscriptionOrder[later].buffer->orderIndex;
    // Runs after the order has shrunk, because the new size decides whether the last word is still
    // needed.
    eraseReadyBit(index);
    // Keep the next turn on the subscription that would have been served next.
    if (index < m_cursor)
        --m_cursor;
    else if (index == m_cursor && index >= m_subscriptionOrder.size())
        m_cursor = 0;
}

void FairEventStream::setReady(std::size_t orderIndex, bool ready)
{
    const std::uint64_t bit = std::uint64_t(1) << (orderIndex % 64);
    if (ready)
        m_readyBits[orderIndex / 64] |= bit;
    else
        m_readyBits[orderIndex / 64] &= ~bit;
}

std::optional<std::size_t> FairEventStream::nextReady(std::size_t from) const
{
    const std::size_t words = m_readyBits.size();
    if (words == 0)
        return std::nullopt;
    std::size_t word = from / 64;
    // Masks out entries before the starting one: from 70 begins in word 1 and ignores its lowest 6
    // bits. Callers keep from below the number of entries, so the word exists.
    std::uint64_t bits = m_readyBits[word] & (~std::uint64_t(0) << (from % 64));
    // Every word once after the first, which comes round again whole: the entries before `from`.
    for (std::size_t step = 0;; ++step) {
        if (bits)
            return word * 64 + std::size_t(std::countr_zero(bits));
        if (step == words)
            return std::nullopt;
        word = (word + 1) % words;
        bits = m_readyBits[word];
    }
}

void FairEventStream::eraseReadyBit(std::size_t orderIndex)
{
    const std::size_t first = orderIndex / 64;
    const unsigned shift = orderIndex % 64;
    // Bits under the erased one stay, those above move down. Erasing index 1 from 1101 keeps the
    // lowest bit and shifts the rest, giving 0111: entries 2 and 3 are now 1 and 2.
    const std::uint64_t below = (std::uint64_t(1) << shift) - 1;
    std::uint64_t& word = m_readyBits[first];
    word = (word & below) | ((word >> 1) & ~below);
    for (std::size_t next = first + 1; next < m_readyBits.size(); ++next) {
        // The lowest bit of each following word crosses into the top of the word before it, as
        // entry 64 becomes entry 63.
        m_readyBits[next - 1] |= (m_readyBits[next] & 1) << 63;
        m_readyBits[next] >>= 1;
    }
    if (m_readyBits.size() * 64 >= m_subscriptionOrder.size() + 64)
        m_readyBits.pop_back();
}

void FairEventStream::PendingQueue::popFront()
{
    // The taken entry keeps only moved-from values until the queue empties or is compacted.
    if (++m_head == m_items.size()) {
        // Clearing a vector leaves its capacity, so the next events reuse the storage.
        m_items.clear();
        m_head = 0;
    } else if (m_head >= 64 && m_head * 2 >= m_items.size()) {
        // A queue that never empties drops its taken front now and then, in amortised O(1).
        m_items.erase(m_items.begin(), m_items.begin() + std::ptrdiff_t(m_head));
        m_head = 0;
    }
}

void FairEventStream::append(
    Buffer& buffer, AppServerWireEvent&& event, std::optional<std::string> upsertMessageID, std::shared_ptr<DeferredPayload> deferred)
{
    // Each appended event takes exactly one number, which keeps a buffer's sequences consecutive;
    // pendingUpsert computes positions from that.
    const std::uint64_t sequence = buffer.nextSequence++;
    if (upsertMessageID)
        buffer.pendingUpserts[*upsertMessageID] = sequence;
    const std::size_t counted = deferred ? deferred->estimatedSize() : event.payload.size();
    m_pendingBytes += counted;
    // The bit changes only when the queue goes from empty to filled; dequeueNext clears it when
    // the queue empties again.
    if (buffer.events.empty())
        setReady(buffer.orderIndex, true);
    buffer.events.emplaceBack(std::move(event), sequence, std::move(upsertMessageID), std::move(deferred), counted);
}

// Leaves the slot's sequence and message identifier alone, so the update keeps its place and its
// pendingUpserts entry stays valid. Replacing an estimate of 500 with one of 800 raises the total
// by 300.
void FairEventStream::replace(Pending& slot, AppServerWireEvent&& event, std::shared_ptr<DeferredPayload> deferred)
{
    m_pendingBytes -= slot.countedBytes;
    slot.countedBytes = deferred ? deferred->estimatedSize() : event.payload.size();
    m_pendingBytes += slot.countedBytes;
    slot.event = std::move(event);
    slot.deferred = std::move(deferred);
}

void FairEventStream::enqueue(AppServerWireEvent event, const AppServerSubscriptionID& id)
{
    auto found = m_subscriptionBuffers.find(id);
    if (found == m_subscriptionBuffers.end())
        return;
    append(found->second, std::move(event), std::nullopt);
    // Both checks are cheap here and usually have nothing to do: this runs for every event.
    if (m_waiter)
        resumeWaiter();
    if (m_pendingBytes > m_pendingByteBudget)
        checkBudget();
}

FairEventStream::Pending* FairEventStream::pendingUpsert(Buffer& buffer, const std::string& messageID)
{
    const auto pending = buffer.pendingUpserts.find(messageID);
    if (pending == buffer.pendingUpserts.end() || buffer.events.empty())
        return nullptr;
    // With 7 at the front, sequence 9 is at offset 2. A sequence older than the front wraps round
    // to a huge unsigned value and fails the range check.
    const std::uint64_t offset = pending->second - buffer.events.front().sequence;
    return offset < buffer.events.size() ? &buffer.events[offset] : nullptr;
}

void FairEventStream::enqueueDeferredTranscriptUpsert(
    std::shared_ptr<DeferredPayload> payload, const std::string& messageID, const AppServerSubscriptionID& id)
{
    auto found = m_subscriptionBuffers.find(id);
    if (found == m_subscriptionBuffers.end() || !payload)
        return;
    Buffer& buffer = found->second;
    AppServerWireEvent event { id, AppServerWireEvent::EventType::message, {} };
    if (Pending* slot = pendingUpsert(buffer, messageID))
        replace(*slot, std::move(event), std::move(payload));
    else
        append(buffer, std::move(event), messageID, std::move(payload));
    if (m_waiter)
        resumeWaiter();
    if (m_pendingBytes > m_pendingByteBudget)
        checkBudget();
}

std::optional<AppServerEvent> FairEventStream::dequeueNext()
{
    const std::size_t count = m_subscriptionOrder.size();
    if (m_cursor >= count)
        m_cursor = 0;
    const auto index = nextReady(m_cursor);
    // No bit set means every queue is empty.
    if (!index) {
        // Where a walk past every queue ends: from the start it ends past the last one, so a
        // subscription added next has the first turn.
        if (m_cursor == 0)
            m_cursor = count;
        return std::nullopt;
    }
    // The cursor moves past the served entry even if its event is then dropped, so each turn takes
    // at most one event from a subscription.
    m_cursor = *index + 1;
    Buffer& buffer = *m_subscriptionOrder[*index].buffer;
    Pending& pending = buffer.events.front();
    if (pending.upsertMessageID) {
        auto entry = buffer.pendingUpserts.find(*pending.upsertMessageID);
        // Forgets the update once it leaves, so a later one for the same message is appended
        // instead of looking for a slot already taken.
        if (entry != buffer.pendingUpserts.end() && entry->second == pending.sequence)
            buffer.pendingUpserts.erase(entry);
    }
    // Subtracts what was added, not the written size, since a deferred update was counted by its
    // estimate.
    m_pendingBytes -= pending.countedBytes;
    std::optional<AppServerEvent> event;
    if (pending.deferred) {
        if (const Data* bytes = pending.deferred->bytes()) {
            // Copied, not moved, because other streams may still take the same shared bytes.
            pending.event.payload = *bytes;
            pending.deferred.reset();
        }
    }
    // Dropped (and logged) when its deferred update could not be written: the next in turn goes instead.
    const bool dropped = pending.deferred != nullptr;
    if (!dropped)
        event.emplace(AppServerEvent::SubscriptionEvent { std::move(pending.event) });
    buffer.events.popFront();
    if (buffer.events.empty())
        setReady(*index, false);
    return dropped ? dequeueNext() : event;
}

std::shared_ptr<FairEventStream::Waiter> FairEventStream::takeWaiter()
{
    // The slot is emptied even if a stop already fired the waiter. Returning nothing in that case
    // keeps resumeWaiter from taking an event for a consumer that has left.
    auto waiter = std::exchange(m_waiter, nullptr);
    if (waiter && waiter->wakeup.hasFired())
        return nullptr;
    return waiter;
}

bool FairEventStream::hasWaiter() const
{
    return m_waiter && !m_waiter->wakeup.hasFired();
}

void FairEventStream::resumeWaiter()
{
    auto waiter = takeWaiter();
    if (!waiter)
        return;
    // The value must be in place before the wakeup fires, since the consumer reads it on resuming.
    waiter->value = dequeueNext();
    waiter->wakeup.fire();
}

Task<std::optional<AppServerEvent>> FairEventStream::nextEvent(std::stop_token stop)
{
    // Pending events come first, so they are still delivered after finish() or a requested stop.
    if (auto event = dequeueNext())
        co_return event;
    if (m_isFinished || stop.stop_requested())
        co_return std::nullopt;
    // Only the shared waiter is touched after suspending: the stream may be gone by then.
    auto waiter = std::make_shared<Waiter>();
    if (auto previous = std::exchange(m_waiter, waiter))
        previous->wakeup.fire(); // one waiter: an earlier one is released with nothing
    // Captures the wakeup alone, so a stop arriving after the stream is destroyed touches nothing
    // of it.
    std::stop_callback onStop(stop, [wakeup = waiter->wakeup] { wakeup.fire(); });
    co_await waiter->wakeup;
    co_return std::move(waiter->value);
}

void FairEventStream::finish()
{
    // Set before the waiter is woken, so a consumer that asks again at once does not wait.
    m_isFinished = true;
    resumeWaiter();
}

void FairEventStream::cancelWaiter()
{
    if (auto waiter = takeWaiter())
        waiter->wakeup.fire();
}

std::size_t FairEventStream::pendingEventCount() const
{
    std::size_t count = 0;
    for (const auto& [id, buffer] : m_subscriptionBuffers)
        count += buffer.events.size();
    return count;
}

void FairEventStream::setPendingByteBudget(std::size_t budget, std::function<void()> onExceeded)
{
    m_pendingByteBudget = budget;
    m_onBudgetExceeded = std::move(onExceeded);
    // The bytes already queued may exceed the new budget, with no further event to trigger the
    // check.
    checkBudget();
}

void FairEventStream::checkBudget()
{
    if (m_budgetExceeded || m_pendingBytes <= m_pendingByteBudget || !m_onBudgetExceeded)
        return;
    // Set before the call, so events queued by the handler itself cannot call it a second time.
    m_budgetExceeded = true;
    // Runs a copy, so a handler that installs another one does not destroy itself while running.
    auto handler = m_onBudgetExceeded;
    callGuarded("a connection's over-budget handler", handler);
}

} // namespace vorlix
