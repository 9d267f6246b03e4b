#pragma once

#include "Base/Async/AsyncStream.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace vorlix {

// A stream's producer side that counts what it has handed in and the consumer has not taken
// yet, each element at a charge of the producer's choosing (its bytes and what holding it costs
// besides), and refuses an element that would take the count past a limit. For producers fed by
// a peer: what a peer sends faster than we carry it out must not grow our memory without bound,
// and the producer decides what refusing means (drop the peer, end that consumer).
// Copies share the count. One producer; the consumer may be on another thread.
template<typename T>
class StreamBudget {
public:
    using Continuation = typename AsyncStream<T>::Continuation;
    using Charge = std::function<std::size_t(const T&)>;

    StreamBudget(Continuation continuation, std::size_t limit, Charge charge)
        : m_continuation(std::move(continuation))
        , m_shared(std::make_shared<Shared>(limit, std::move(charge)))
    {
        m_continuation.setOnConsumed([weak = std::weak_ptr<Shared>(m_shared)](const T& taken) {
            if (auto shared = weak.lock())
                shared->release(shared->charge(taken));
        });
    }

    enum class Outcome { Enqueued, OverBudget, Ended };

    // Hands the element to the consumer and counts it, unless that would take the count past the
    // limit or the stream has ended (the element is then dropped).
    Outcome yield(T element) const
    {
        const std::size_t cost = m_shared->charge(element);
        if (m_shared->pending.load() + cost > m_shared->limit)
            return Outcome::OverBudget;
        m_shared->pending += cost;
        if (m_continuation.yield(std::move(element)) == AsyncStream<T>::YieldResult::Enqueued)
            return Outcome::Enqueued;
        m_shared->release(cost);
        return Outcome::Ended;
    }

    std::size_t pending() const { return m_shared->pending.load(); }
    std::size_t limit() const { return m_shared->limit; }
    const Continuation& continuation() const { return m_continuation; }

private:
    struct Shared {
        Shared(std::size_t l, Charge c) : limit(l), charge(std::move(c)) { }
        void release(std::size_t cost)
        {
            std::size_t now = pending.load();
            while (!pending.compare_exchange_weak(now, now - std::min(now, cost))) { }
        }
        const std::size_t limit;
        const Charge charge;
        std::atomic<std::size_t> pending { 0 };
    };

    Continuation m_continuation;
    std::shared_ptr<Shared> m_shared;
};

} // namespace vorlix
