/*
 * Wakes waiting coroutines through calls queued on the thread that owns the event's context. Both
 * set() and a stop request queue such a call, and the waiter's pending flag lets only the first to
 * run resume the coroutine. await_resume() then takes the waiter off the shared list.
 */
#include "Base/Process/CompletionEvent.h"

#include <QMetaObject>

#include <algorithm>

namespace vorlix {

namespace {

void resumeLater(QObject* context, std::weak_ptr<void> keepAlive, std::function<void()> resume)
{
    QMetaObject::invokeMethod(
        context, [keepAlive = std::move(keepAlive), resume = std::move(resume)] {
            // The queued call holds the waiter weakly, so a wait that was dropped meanwhile is
            // skipped.
            if (!keepAlive.expired())
                resume();
        },
        Qt::QueuedConnection);
}

}

void CompletionEvent::set()
{
    if (m_state->isSet)
        return;
    m_state->isSet = true;
    for (const auto& waiter : m_state->waiters) {
        std::weak_ptr<Waiter> weak = waiter;
        resumeLater(&m_state->context, weak, [weak] {
            auto w = weak.lock();
            if (w && w->pending) {
                // Cleared before resuming, so a stop's call still in the queue finds nothing to
                // do.
                w->pending = false;
                w->handle.resume();
            }
        });
    }
}

CompletionEvent::Awaiter::Awaiter(std::shared_ptr<State> state, std::stop_token stop)
    : m_operation(std::make_shared<Operation>())
{
    m_operation->state = std::move(state);
    m_operation->stop = std::move(stop);
}

void CompletionEvent::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    auto& operation = *m_operation;
    operation.waiter = std::make_shared<Waiter>(Waiter { handle });
    operation.state->waiters.push_back(operation.waiter);
    if (!operation.stop.stop_possible())
        return;
    // The stop may be requested on any thread; only the hop to the owning thread resumes.
    std::weak_ptr<Waiter> weak = operation.waiter;
    QObject* context = &operation.state->context;
    // With a stop already requested, this constructor runs the callback at once; as that only
    // queues, the coroutine is not resumed inside its own suspension.
    operation.onStop = std::make_unique<std::stop_callback<std::function<void()>>>(operation.stop, std::function<void()>([weak, context] {
        resumeLater(context, weak, [weak] {
            auto w = weak.lock();
            if (w && w->pending) {
                w->pending = false;
                w->handle.resume();
            }
        });
    }));
}

bool CompletionEvent::Awaiter::await_resume()
{
    m_operation->detach();
    // A set() that lands between the stop and its queued resumption still gives true.
    return m_operation->state->isSet;
}

void CompletionEvent::Awaiter::Operation::detach()
{
    // Blocks until a stop callback running on another thread has finished with `context`.
    onStop.reset();
    // Empty when the wait never suspended, or when the destructor detaches again after
    // await_resume().
    if (!waiter)
        return;
    waiter->pending = false;
    auto& waiters = state->waiters;
    waiters.erase(std::remove(waiters.begin(), waiters.end(), waiter), waiters.end());
    waiter.reset();
}

} // namespace vorlix
