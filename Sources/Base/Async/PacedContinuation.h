#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Event.h"
#include "Base/Async/Task.h"

#include <exception>
#include <memory>
#include <stop_token>
#include <utility>

namespace vorlix {

// The producer side of a stream that is fed no faster than its consumer reads it: yield()
// returns once the consumer has taken the element. For a stage that moves elements from one
// stream into another (a transport over another transport): it takes the next element from
// its source only after this one is gone, so what the consumer has not read stays in the
// source, where a budget of the source's producer counts it, and never piles up in between.
// Takes over the continuation's consumption and termination handlers. One thread: the
// producer's and the consumer's.
template<typename T>
class PacedContinuation {
public:
    using Continuation = typename AsyncStream<T>::Continuation;

    explicit PacedContinuation(Continuation continuation) : m_continuation(std::move(continuation)), m_shared(std::make_shared<Shared>())
    {
        const std::weak_ptr<Shared> weak = m_shared;
        m_continuation.setOnConsumed([weak](const T&) {
            if (auto shared = weak.lock())
                shared->taken.set();
        });
        // A consumer that goes away, or a finish by someone else, ends the wait as well.
        m_continuation.setOnTermination([weak](typename AsyncStream<T>::Termination) {
            if (auto shared = weak.lock())
                shared->taken.set();
        });
    }

    // Hands the element over and waits until the consumer has taken it. False once the stream
    // has ended (the element may then be dropped): nothing more is wanted.
    Task<bool> yield(T element, std::stop_token stop = {})
    {
        return handOver(m_continuation, m_shared, std::move(element), std::move(stop));
    }

    void finish() const { m_continuation.finish(); }
    void finish(std::exception_ptr error) const { m_continuation.finish(std::move(error)); }

private:
    struct Shared {
        Event taken;
    };

    static Task<bool> handOver(Continuation continuation, std::shared_ptr<Shared> shared, T element, std::stop_token stop)
    {
        shared->taken = Event();
        const Event taken = shared->taken;
        if (continuation.yield(std::move(element)) != AsyncStream<T>::YieldResult::Enqueued)
            co_return false;
        co_await taken.wait(std::move(stop));
        co_return !continuation.isTerminated();
    }

    Continuation m_continuation;
    std::shared_ptr<Shared> m_shared;
};

} // namespace vorlix
