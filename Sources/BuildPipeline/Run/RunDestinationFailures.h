#pragma once

#include "Base/Async/Task.h"
#include "BuildPipeline/Run/RunDestinationError.h"

#include <exception>

namespace vorlix {

// Throws a failure of the simulator stack as a run destination's: a host error becomes
// RunDestinationError (its cancelled cause `cancelled`), a stop stays a stop, a
// RunDestinationError stays itself, and anything else becomes genericError with its text.
[[noreturn]] void rethrowAsRunDestinationFailure(std::exception_ptr failure);

// Awaits the work and converts its failure as above.
template<class T>
Task<T> asRunDestinationFailure(Task<T> work)
{
    std::exception_ptr failure;
    try {
        co_return co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsRunDestinationFailure(failure);
}

} // namespace vorlix
