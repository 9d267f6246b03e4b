#pragma once

#include "Base/Async/PostTo.h"
#include "Base/Async/Task.h"
#include "Base/Async/Wakeup.h"
#include "Base/Core/Error.h"

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

namespace vorlix {

// An asynchronous sequence with one consumer:
//
//     auto [stream, continuation] = AsyncStream<int>::makeStream();
//     while (auto value = co_await stream.next(stop)) …
//
// Producers hold the Continuation (copyable) and may yield, finish or fail from any thread:
// the buffer is guarded by a lock and a waiting consumer is resumed on its own thread through
// its event loop, so the consumer's code never runs on a producer's thread.
//
// The stream ends once, for one of two reasons, and the on-termination handler is then called
// once, on the thread that ended it:
// - Finished: a producer called finish() (with or without an error), or the last copy of the
//   Continuation was dropped without finishing (a lost producer must not leave the consumer
//   waiting for ever). Elements already buffered are still delivered; then next() throws the
//   error, if any, once, and returns nullopt after.
// - Cancelled: the consumer went away (the stream was destroyed or cancel() called) or its
//   next() was stopped through the stop token (that next() throws CancelledError). Buffered
//   elements are dropped and later yields are refused.
template<typename T>
class AsyncStream {
public:
    // Unbounded keeps everything; bufferingNewest(n) keeps the latest n elements not yet taken,
    // dropping the oldest (an element yielded while the consumer waits is always handed over).
    struct BufferingPolicy {
        std::optional<std::size_t> newestLimit;
        static BufferingPolicy unbounded() { return {}; }
        static BufferingPolicy bufferingNewest(std::size_t limit) { return BufferingPolicy { limit }; }
    };

    enum class Termination { Finished, Cancelled };
    enum class YieldResult { Enqueued, Dropped, Terminated };

private:
    struct State {
        std::mutex mutex;
        BufferingPolicy policy;
        std::deque<T> buffer;
        bool terminated = false;
        Termination termination = Termination::Finished;
        std::exception_ptr error;
        std::shared_ptr<detail::Wakeup> waiter;
        bool consuming = false;
        std::function<void(Termination)> onTermination;
        std::shared_ptr<const std::function<void(const T&)>> onConsumed;

        void terminate(Termination reason, std::exception_ptr failure = nullptr)
        {
            std::function<void(Termination)> handler;
            std::shared_ptr<detail::Wakeup> wake;
            std::deque<T> dropped; // destroyed outside the lock
            {
                std::lock_guard lock(mutex);
                if (terminated)
                    return;
                terminated = true;
                termination = reason;
                error = failure;
                if (reason == Termination::Cancelled)
                    dropped.swap(buffer);
                handler = std::move(onTermination);
                onTermination = nullptr;
                wake = std::move(waiter);
            }
            // The handler runs wherever the stream ends (a destructor, a Qt slot): a throw from
            // it is a fault of the handler, logged here, and the ending goes on.
            if (handler)
                callGuarded("an AsyncStream termination handler", [&] { handler(reason); });
            if (wake)
                wake->fire();
        }
    };

public:
    class Continuation {
        // Shared by a continuation and its copies: when the last one goes, the stream finishes,
        // so a consumer never waits for a producer that no longer exists.
        struct ProducerLease {
            explicit ProducerLease(std::shared_ptr<State> s) : state(std::move(s)) { }
            ~ProducerLease() { state->terminate(Termination::Finished); }
            ProducerLease(const ProducerLease&) = delete;
            ProducerLease& operator=(const ProducerLease&) = delete;
            std::shared_ptr<State> state;
        };

    public:
        YieldResult yield(T value) const
        {
            std::shared_ptr<detail::Wakeup> wake;
            std::optional<T> dropped;
            YieldResult result = YieldResult::Enqueued;
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->terminated)
                    return YieldResult::Terminated;
                wake = std::move(m_state->waiter);
                auto limit = m_state->policy.newestLimit;
                if (!wake && limit && *limit == 0) {
                    dropped.emplace(std::move(value));
                    result = YieldResult::Dropped;
                } else {
                    m_state->buffer.push_back(std::move(value));
                    if (!wake && limit && m_state->buffer.size() > *limit) {
                        dropped.emplace(std::move(m_state->buffer.front()));
                        m_state->buffer.pop_front();
                        result = YieldResult::Dropped;
                    }
                }
            }
            if (wake)
                wake->fire();
            return result;
        }

        void finish() const { m_state->terminate(Termination::Finished); }
        void finish(std::exception_ptr error) const { m_state->terminate(Termination::Finished, std::move(error)); }

        // Called once when the stream ends; at once if it already has.
        void setOnTermination(std::function<void(Termination)> handler) const
        {
            Termination reason;
            {
                std::lock_guard lock(m_state->mutex);
                if (!m_state->terminated) {
                    m_state->onTermination = std::move(handler);
                    return;
                }
                reason = m_state->termination;
            }
            if (handler)
                callGuarded("an AsyncStream termination handler", [&] { handler(reason); });
        }

        // Called on the consumer's thread with each element as next() hands it over, so a
        // producer that must not run ahead of its consumer knows when to go on.
        void setOnConsumed(std::function<void(const T&)> handler) const
        {
            std::lock_guard lock(m_state->mutex);
            m_state->onConsumed = std::make_shared<const std::function<void(const T&)>>(std::move(handler));
        }

        bool isTerminated() const
        {
            std::lock_guard lock(m_state->mutex);
            return m_state->terminated;
        }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> state) : m_state(state), m_lease(std::make_shared<ProducerLease>(std::move(state))) { }
        std::shared_ptr<State> m_state;
        std::shared_ptr<ProducerLease> m_lease;
    };

    static std::pair<AsyncStream, Continuation> makeStream(BufferingPolicy policy = BufferingPolicy::unbounded())
    {
        auto state = std::make_shared<State>();
        state->policy = policy;
        return { AsyncStream(state), Continuation(state) };
    }

    AsyncStream(AsyncStream&& other) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { cancel(); }

    // The next element, or nullopt once the stream has ended. One call at a time.
    Task<std::optional<T>> next(std::stop_token stop = {}) { return nextElement(m_state, std::move(stop)); }

    // The consumer gives up: the stream ends as Cancelled.
    void cancel()
    {
        if (m_state)
            m_state->terminate(Termination::Cancelled);
    }

    // Whether the stream has ended, for either reason: after a finish, elements buffered before
    // it may still be waiting for next(). A consumer that must not act on what arrived before its
    // producer went away asks this.
    bool hasEnded() const
    {
        if (!m_state)
            return true;
        std::lock_guard lock(m_state->mutex);
        return m_state->terminated;
    }

private:
    explicit AsyncStream(std::shared_ptr<State> state) : m_state(std::move(state)) { }

    struct ConsumingScope {
        State& state;
        ~ConsumingScope()
        {
            std::lock_guard lock(state.mutex);
            state.consuming = false;
            state.waiter.reset();
        }
    };

    static Task<std::optional<T>> nextElement(std::shared_ptr<State> state, std::stop_token stop)
    {
        if (!state)
            throw std::logic_error("AsyncStream::next on a moved-from stream");
        {
            std::lock_guard lock(state->mutex);
            if (state->consuming)
                throw std::logic_error("AsyncStream::next while another next is pending");
            state->consuming = true;
        }
        ConsumingScope scope { *state };
        for (;;) {
            if (stop.stop_requested()) {
                state->terminate(Termination::Cancelled);
                throw CancelledError();
            }
            std::shared_ptr<detail::Wakeup> wakeup;
            {
                std::unique_lock lock(state->mutex);
                if (!state->buffer.empty()) {
                    std::optional<T> value(std::move(state->buffer.front()));
                    state->buffer.pop_front();
                    auto consumed = state->onConsumed;
                    lock.unlock();
                    if (consumed && *consumed)
                        (*consumed)(*value);
                    co_return value;
                }
                if (state->terminated) {
                    if (auto error = std::exchange(state->error, nullptr)) {
                        lock.unlock();
                        std::rethrow_exception(error);
                    }
                    co_return std::nullopt;
                }
                wakeup = std::make_shared<detail::Wakeup>();
                state->waiter = wakeup;
            }
            std::stop_callback onStop(stop, [wakeup] { wakeup->fire(); });
            co_await detail::resumption(wakeup);
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
