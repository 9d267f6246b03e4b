#include "Base/Async/TaskHandle.h"

#include "Base/Core/Error.h"

#include <QLoggingCategory>

namespace vorlix {

namespace {
Q_LOGGING_CATEGORY(asyncLog, "vorlix.async")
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

void TaskHandle::recordFailure(State& state, std::exception_ptr error)
{
    state.error = error;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        // An outcome, not a failure.
    } catch (const std::exception& e) {
        qCWarning(asyncLog, "detached task failed: %s", e.what());
    } catch (...) {
        qCWarning(asyncLog, "detached task failed with a non-standard exception");
    }
}

Task<> TaskHandle::result() const
{
    return awaitResult(m_state);
}

Task<> TaskHandle::awaitResult(std::shared_ptr<State> state)
{
    if (!state)
        co_return;
    co_await detail::CompletionEvent::wait(state->done);
    if (state->error)
        std::rethrow_exception(state->error);
}

} // namespace vorlix
