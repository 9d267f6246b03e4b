#pragma once

#include "Base/Async/SerialExecutor.h"
#include "Base/Async/Task.h"

#include <type_traits>
#include <utility>

namespace vorlix {

// The one serial executor on which every call into the private frameworks runs, so at most
// one such call is in flight in the whole process. It has its own thread; a caller hops on
// with run() and comes back to its own thread with the result. While a caller waits for
// something else (an embedding completion), other calls run in between.
class PrivateObjectActor {
public:
    // Created on first use and never released.
    static PrivateObjectActor& shared();

    // Runs fn on the actor and resumes the caller on its thread with fn's result or failure.
    // The caller waits for fn to return, so what fn refers to stays valid.
    template<typename Fn, typename R = std::invoke_result_t<Fn&>>
    Task<R> run(Fn fn)
    {
        return m_executor.run(std::move(fn));
    }

    // True on the actor's own thread.
    bool isCurrent() const { return m_executor.isCurrent(); }

private:
    PrivateObjectActor() = default;

    SerialExecutor m_executor;
};

} // namespace vorlix
