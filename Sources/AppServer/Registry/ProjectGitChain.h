#pragma once

#include "Base/Async/SerialChain.h"
#include "Base/Async/Sleep.h"
#include "Base/Async/Task.h"

#include <stop_token>
#include <utility>

namespace vorlix {

// The one queue of a project's git work. It belongs to the project, not to the session of the
// moment: a session released while a commit runs, and made again right after, must queue its
// work behind that commit, or two git processes would write one repository at once.
class ProjectGitChain {
public:
    // Runs `operation` (a callable returning a Task) once every operation submitted before it
    // has ended, whatever their outcome.
    template<typename Fn>
    auto run(Fn operation, std::stop_token stop = {})
    {
        return m_chain.run(
            [operation = std::move(operation), ended = m_ended.get_token()]() mutable {
                checkCancellation(ended);
                return operation();
            },
            std::move(stop));
    }
    // Waits for all work submitted so far.
    Task<> waitForWork(std::stop_token stop = {});
    // For good (sign-out, shutdown): work that has not started yet ends with CancelledError when
    // its turn comes, and so does any submitted later; work under way runs to its end.
    void cancelWork() { m_ended.request_stop(); }

private:
    SerialChain m_chain;
    std::stop_source m_ended;
};

} // namespace vorlix
