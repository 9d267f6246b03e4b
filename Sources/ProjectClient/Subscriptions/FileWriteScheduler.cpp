/*
 * Runs each scheduled write as a detached coroutine that sleeps, checks its stop token and sends,
 * while a table with one stop source per file records which write counts. Both schedule() and
 * flush() stop the entry they find before replacing or removing it, so a write whose token is not
 * stopped still owns its entry. The coroutines hold the table weakly and look up the send action
 * only on delivery.
 */
#include "ProjectClient/Subscriptions/FileWriteScheduler.h"

#include "Base/Async/Detach.h"
#include "Base/Async/PostTo.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"

namespace vorlix {

namespace {

const Logger& schedulerLogger()
{
    static const Logger logger("VorlixAppServer", "FileWriteScheduler");
    return logger;
}

} // namespace

FileWriteScheduler::FileWriteScheduler(Clock& clock)
{
    // Sleeping writes use this bare pointer, so the clock must outlive them as well.
    m_state->clock = &clock;
}

void FileWriteScheduler::setSend(Send send)
{
    m_state->send = std::move(send);
}

void FileWriteScheduler::schedule(const FileIdentifier& file, std::string text, Completion completion)
{
    auto& tasks = m_state->tasks;
    if (auto pending = tasks.find(file); pending != tasks.end())
        pending->second.stop.request_stop();
    Entry entry;
    // Taken before the move below, which leaves this local source without a stop state.
    auto stop = entry.stop.get_token();
    tasks.insert_or_assign(file, std::move(entry));
    // The write only suspends in its sleep before it looks at the table again, so its entry is
    // in place by then.
    detach(runScheduled(m_state, file, std::move(text), std::move(completion), std::move(stop), m_state->clock), schedulerLogger());
}

void FileWriteScheduler::flush(const FileIdentifier& file, std::string text)
{
    auto& tasks = m_state->tasks;
    auto pending = tasks.find(file);
    if (pending == tasks.end())
        return;
    pending->second.stop.request_stop();
    // Removed before sending, so an entry found after a failed send stems from a later schedule().
    tasks.erase(pending);
    detach(runFlushed(m_state, file, std::move(text)), schedulerLogger());
}

// With edits at 0 ms and 300 ms, the first write wakes at 300 ms and sends nothing; the second
// sends at 800 ms.
Task<> FileWriteScheduler::runScheduled(
    std::weak_ptr<State> weakState, FileIdentifier file, std::string text, Completion completion, std::stop_token stop, Clock* clock)
{
    try {
        co_await sleep(delay, stop, *clock);
    } catch (const std::exception& error) {
        if (!isCancellation(error))
            throw;
        // Replaced or flushed: the newer write owns the entry.
    }
    if (stop.stop_requested())
        co_return;
    const bool sent = co_await deliver(weakState, file, std::move(text));
    // A newer edit does not interrupt the send, so the entry may belong to another write by now
    // and must stay.
    if (stop.stop_requested())
        co_return;
    if (auto state = weakState.lock()) {
        if (sent) {
            state->tasks.erase(file);
        } else {
            // Kept as a mark: the file's next flush sends the text it then has.
            if (auto own = state->tasks.find(file); own != state->tasks.end())
                own->second.stop.request_stop();
        }
    }
    if (completion)
        callGuarded("a file write's completion", completion);
}

Task<> FileWriteScheduler::runFlushed(std::weak_ptr<State> weakState, FileIdentifier file, std::string text)
{
    if (co_await deliver(weakState, file, std::move(text)))
        co_return;
    auto state = weakState.lock();
    if (!state || state->tasks.count(file) != 0)
        co_return; // a newer write of the file has taken over
    Entry mark;
    mark.stop.request_stop();
    state->tasks.emplace(std::move(file), std::move(mark));
}

Task<bool> FileWriteScheduler::deliver(std::weak_ptr<State> weakState, FileIdentifier file, std::string text)
{
    Send send;
    // Copied so that a setSend() during the send cannot destroy the running action.
    if (auto state = weakState.lock())
        send = state->send;
    if (!send)
        co_return true;
    try {
        co_await send(file.projectID, file.path, std::move(text));
        co_return true;
    } catch (...) {
        auto failure = std::current_exception();
        // A cancelled send is not logged, yet still returns false and so leaves the file marked.
        if (!isCancellation(failure))
            schedulerLogger().error(
                "Failed to write {} of project {}: {}", file.path.rawValue(), file.projectID.rawValue(), describeFailure(failure));
    }
    co_return false;
}

} // namespace vorlix
