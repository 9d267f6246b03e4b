#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/Wakeup.h"
#include "Base/Core/Error.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

namespace vorlix {

// A send to a channel whose reader has gone (cancelled, stopped or destroyed), or one made
// after the channel was finished: the element can never be taken.
class ChannelClosedError : public Error {
public:
    enum class Case { closed };

    Case errorCase() const { return Case::closed; }
    std::string description() const override { return "The channel's reader has gone away."; }
};

// A channel with one reader whose sends are back-pressured: send() suspends until the reader
// has taken that very element, so a slow reader slows its producer and nothing piles up.
//
//     auto [channel, sender] = AsyncChannel<int>::make();
//     co_await sender.send(1, stop);          // returns once next() handed the 1 over
//     while (auto value = co_await channel.next(stop)) …
//
// A producer must never wait on a reader that no longer reads, so every waiting and every
// later send fails with ChannelClosedError once the reader is gone (the channel object
// destroyed, cancel() called, or its next() stopped). The channel finishes when a sender
// calls finish() or the last copy of the Sender is dropped; the reader still takes the
// elements sent before, then next() gives nullopt.
//
// Safe from any thread: a suspended sender or reader resumes on its own thread through its
// event loop, never on the other side's stack.
template<typename T>
class AsyncChannel {
    enum Reason : int { Taken = 1, Closed = 2, Stopped = 3 };

    struct Pending {
        T value;
        std::shared_ptr<detail::Wakeup> taken;
    };

    struct State {
        std::mutex mutex;
        std::deque<Pending> pending;
        bool finished = false;
        bool readerGone = false;
        std::shared_ptr<detail::Wakeup> reader;

        void close()
        {
            std::deque<Pending> dropped; // woken and destroyed outside the lock
            {
                std::lock_guard lock(mutex);
                if (readerGone)
                    return;
                readerGone = true;
                dropped.swap(pending);
            }
            for (Pending& entry : dropped)
                entry.taken->fire(Closed);
        }

        void finish()
        {
            std::shared_ptr<detail::Wakeup> wake;
            {
                std::lock_guard lock(mutex);
                finished = true;
                wake = std::move(reader);
            }
            if (wake)
                wake->fire();
        }
    };

public:
    class Sender {
        // Shared by a sender and its copies: when the last goes, the channel finishes.
        struct Lease {
            explicit Lease(std::shared_ptr<State> s) : state(std::move(s)) { }
            ~Lease() { state->finish(); }
            Lease(const Lease&) = delete;
            Lease& operator=(const Lease&) = delete;
            std::shared_ptr<State> state;
        };

    public:
        // Suspends until the reader takes the element. Throws ChannelClosedError when the
        // reader is or goes away first, CancelledError when `stop` comes first (the element
        // is then withdrawn, or was already taken).
        Task<> send(T value, std::stop_token stop = {}) const { return sendOn(m_state, std::move(value), std::move(stop)); }

        void finish() const { m_state->finish(); }

        // True once the reader has gone: a send would fail.
        bool isClosed() const
        {
            std::lock_guard lock(m_state->mutex);
            return m_state->readerGone;
        }

    private:
        friend class AsyncChannel;
        explicit Sender(std::shared_ptr<State> state) : m_state(state), m_lease(std::make_shared<Lease>(std::move(state))) { }

        std::shared_ptr<State> m_state;
        std::shared_ptr<Lease> m_lease;
    };

    static std::pair<AsyncChannel, Sender> make()
    {
        auto state = std::make_shared<State>();
        return { AsyncChannel(state), Sender(state) };
    }

    AsyncChannel(AsyncChannel&&) noexcept = default;
    AsyncChannel& operator=(AsyncChannel&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    AsyncChannel(const AsyncChannel&) = delete;
    AsyncChannel& operator=(const AsyncChannel&) = delete;
    ~AsyncChannel() { cancel(); }

    // The next element, or nullopt once the channel has finished and every element sent was
    // taken. One call at a time. A stop ends the reading for good (CancelledError here, and
    // ChannelClosedError for the senders).
    Task<std::optional<T>> next(std::stop_token stop = {}) { return nextOn(m_state, std::move(stop)); }

    // The reader gives up: every waiting and later send fails.
    void cancel()
    {
        if (m_state)
            m_state->close();
    }

private:
    explicit AsyncChannel(std::shared_ptr<State> state) : m_state(std::move(state)) { }

    static Task<> sendOn(std::shared_ptr<State> state, T value, std::stop_token stop)
    {
        auto taken = std::make_shared<detail::Wakeup>();
        std::shared_ptr<detail::Wakeup> reader;
        {
            std::lock_guard lock(state->mutex);
            if (stop.stop_requested())
                throw CancelledError();
            if (state->readerGone || state->finished)
                throw ChannelClosedError();
            state->pending.push_back(Pending { std::move(value), taken });
            reader = std::move(state->reader);
        }
        if (reader)
            reader->fire();
        int reason = 0;
        {
            std::stop_callback onStop(stop, [taken] { taken->fire(Stopped); });
            reason = co_await detail::resumption(taken);
        }
        if (reason == Stopped || stop.stop_requested()) {
            std::optional<T> withdrawn; // destroyed outside the lock
            {
                std::lock_guard lock(state->mutex);
                auto it = std::find_if(state->pending.begin(), state->pending.end(), [&](const Pending& p) { return p.taken == taken; });
                if (it != state->pending.end()) {
                    withdrawn.emplace(std::move(it->value));
                    state->pending.erase(it);
                }
            }
            throw CancelledError();
        }
        if (reason == Closed)
            throw ChannelClosedError();
    }

    static Task<std::optional<T>> nextOn(std::shared_ptr<State> state, std::stop_token stop)
    {
        if (!state)
            throw std::logic_error("AsyncChannel::next on a moved-from channel");
        for (;;) {
            if (stop.stop_requested()) {
                state->close();
                throw CancelledError();
            }
            std::shared_ptr<detail::Wakeup> wakeup;
            {
                std::unique_lock lock(state->mutex);
                if (state->readerGone)
                    co_return std::nullopt;
                if (!state->pending.empty()) {
                    Pending entry = std::move(state->pending.front());
                    state->pending.pop_front();
                    lock.unlock();
                    entry.taken->fire(Taken);
                    co_return std::optional<T>(std::move(entry.value));
                }
                if (state->finished)
                    co_return std::nullopt;
                if (state->reader)
                    throw std::logic_error("AsyncChannel::next while another next is pending");
                wakeup = std::make_shared<detail::Wakeup>();
                state->reader = wakeup;
            }
            {
                std::stop_callback onStop(stop, [wakeup] { wakeup->fire(); });
                co_await detail::resumption(wakeup);
            }
            std::lock_guard lock(state->mutex);
            if (state->reader == wakeup)
                state->reader.reset();
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
