#include "Base/Async/TaskHandle.h"

#include "Base/Core/Error.h"

namespace vorlix {

TaskHandle::State::~State()
{
    QObject::disconnect(ownerWatch);
}

void TaskHandle::guard(QObject* owner)
{
    m_state->guarded = true;
    m_state->owner = owner;
    if (!owner)
        return;
    // Runs inside the owner's destructor: only request the stop; the work resumes later, from
    // the event loop, and meets the stop there.
    std::weak_ptr<State> weak = m_state;
    m_state->ownerWatch = QObject::connect(owner, &QObject::destroyed, [weak] {
        if (auto state = weak.lock())
            state->source.request_stop();
    });
}

void TaskHandle::cancel()
{
    if (m_state)
        m_state->source.request_stop();
}

bool TaskHandle::isFinished() const
{
    return !m_state || m_state->finished;
}

bool TaskHandle::isCancelled() const
{
    return m_state && m_state->source.stop_requested();
}

void TaskHandle::recordOutcome(State& state, std::exception_ptr error)
{
    // Whatever the work made of it, work whose owner is gone ended as a stop.
    if (state.guarded && !state.owner && !isCancellation(error))
        error = std::make_exception_ptr(CancelledError());
    logDetachedFailure(asyncLogger(), "task", error);
    state.error = std::move(error);
    state.finished = true;
    state.done.set();
}

Task<> TaskHandle::result(std::stop_token stop) const
{
    return awaitResult(m_state, std::move(stop));
}

Task<> TaskHandle::awaitResult(std::shared_ptr<State> state, std::stop_token stop)
{
    if (!state)
        co_return;
    co_await state->done.wait(std::move(stop));
    if (state->error)
        std::rethrow_exception(state->error);
}

} // namespace vorlix
