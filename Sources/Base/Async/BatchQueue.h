#pragma once

#include "Base/Async/Resumption.h"
#include "Base/Async/Task.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace vorlix {

// Values between producers and the one consumer that takes everything gathered at once: while
// the consumer keeps up each batch holds one value; while it is busy the values made meanwhile
// go out together, in order. Nothing is dropped, reordered or merged, and a burst costs one
// wake-up in all. Unbounded: an owner that must bound it reads pendingWeight() and acts.
//
// push(), finish() and cancelWaiter() may be called from any thread; the consumer resumes on
// its own thread, never inside push(). A waiting consumer holds the queue's state, so the
// queue may be destroyed under it (the wait then ends with nothing).
template<class T>
class BatchQueue {
public:
    // weigh(value) is what pendingWeight() adds up (bytes, say); none counts nothing.
    explicit BatchQueue(std::function<std::size_t(const T&)> weigh = {}) : m_state(std::make_shared<State>())
    {
        m_state->weigh = std::move(weigh);
    }
    // A consumer still waiting is released with nothing.
    ~BatchQueue() { cancelWaiter(); }
    BatchQueue(const BatchQueue&) = delete;
    BatchQueue& operator=(const BatchQueue&) = delete;

    // Appends a value; false (and the value is dropped) once finished. A waiting consumer is
    // handed what is gathered at once, so what comes after goes into the next batch.
    bool push(T value)
    {
        std::unique_lock lock(m_state->mutex);
        if (m_state->finished)
            return false;
        if (m_state->weigh)
            m_state->pendingWeight += m_state->weigh(value);
        m_state->pending.push_back(std::move(value));
        if (auto waiter = m_state->takeWaiterLocked()) {
            waiter->batch = m_state->takePendingLocked();
            lock.unlock();
            waiter->resumption.fire();
        }
        return true;
    }

    // Everything gathered, waiting for at least one value; never an empty batch. None once
    // finished and drained, or when the wait is stopped or released by cancelWaiter(). One
    // consumer: a second wait releases the first with nothing.
    Task<std::optional<std::vector<T>>> nextBatch(std::stop_token stop = {})
    {
        return waitFor(m_state, std::move(stop));
    }

    // Hands back the storage of a batch the consumer is done with, so a steady stream of
    // batches costs no allocation.
    void recycle(std::vector<T> batch)
    {
        batch.clear();
        std::lock_guard lock(m_state->mutex);
        if (m_state->pending.empty() && batch.capacity() > m_state->pending.capacity())
            m_state->pending.swap(batch);
    }

    // The end of input: what is gathered is still handed out once, then every wait ends with
    // nothing and push() refuses.
    void finish()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->finished = true;
        if (auto waiter = m_state->takeWaiterLocked()) {
            if (!m_state->pending.empty())
                waiter->batch = m_state->takePendingLocked();
            lock.unlock();
            waiter->resumption.fire();
        }
    }

    // Releases a waiting consumer with nothing; what is gathered stays for the next wait.
    void cancelWaiter()
    {
        std::unique_lock lock(m_state->mutex);
        if (auto waiter = m_state->takeWaiterLocked()) {
            lock.unlock();
            waiter->resumption.fire();
        }
    }

    bool isFinished() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->finished;
    }
    // What weigh() made of the values gathered and not yet taken.
    std::size_t pendingWeight() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->pendingWeight;
    }

private:
    struct Waiter {
        Resumption resumption;
        std::optional<std::vector<T>> batch;
    };
    struct State {
        mutable std::mutex mutex;
        std::vector<T> pending;
        std::size_t pendingWeight = 0;
        std::function<std::size_t(const T&)> weigh;
        std::shared_ptr<Waiter> waiter;
        bool finished = false;

        std::vector<T> takePendingLocked()
        {
            pendingWeight = 0;
            std::vector<T> taken;
            taken.swap(pending);
            return taken;
        }
        // The waiter, unless a stop already released it.
        std::shared_ptr<Waiter> takeWaiterLocked()
        {
            auto taken = std::exchange(waiter, nullptr);
            if (taken && taken->resumption.hasFired())
                return nullptr;
            return taken;
        }
    };

    static Task<std::optional<std::vector<T>>> waitFor(std::shared_ptr<State> state, std::stop_token stop)
    {
        std::shared_ptr<Waiter> waiter;
        {
            std::unique_lock lock(state->mutex);
            if (!state->pending.empty())
                co_return state->takePendingLocked();
            if (state->finished || stop.stop_requested())
                co_return std::nullopt;
            waiter = std::make_shared<Waiter>();
            if (auto previous = std::exchange(state->waiter, waiter)) {
                lock.unlock();
                previous->resumption.fire();
            }
        }
        std::stop_callback onStop(stop, [resumption = waiter->resumption] { resumption.fire(); });
        co_await waiter->resumption;
        // Written before the fire that resumed us, under the lock of whoever fired.
        std::lock_guard lock(state->mutex);
        co_return std::move(waiter->batch);
    }

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
