#pragma once

#include "Base/Async/Sleep.h"
#include "Base/Async/Task.h"

#include <stop_token>

namespace vorlix {

// What one service ends when the user signs out or the server shuts down. The server registers
// each service that has something to end as it makes it, and runs the steps in reverse order of
// making, so that a service ends before the ones it uses: the agents before the project sessions
// whose git work they start, the sessions before the registry they read. Main thread only; a
// step's coroutine holds nothing of its service past its first suspension.
class SignOutStep {
public:
    virtual ~SignOutStep() = default;

    // Ends the work under way that could still change the user's data (agents, prompts, git
    // work, the registry's writes) and waits for what runs. Sign-out calls it before the user's
    // data is synced and deleted and again after the sync, during which new work may start;
    // shutdown calls it before it closes.
    virtual Task<> endWork(std::stop_token stop = {})
    {
        checkCancellation(stop);
        stopWork();
        co_return;
    }
    // Drops what the service holds of the user once sign-out has deleted the user's data.
    virtual void forgetUser() { }
    // What shutdown ends once the work has ended.
    virtual Task<> close(std::stop_token stop = {})
    {
        checkCancellation(stop);
        closeNow();
        co_return;
    }

protected:
    // The work of a service that has nothing to wait for: ended at once.
    virtual void stopWork() { }
    // What shutdown ends at once.
    virtual void closeNow() { }
};

} // namespace vorlix
