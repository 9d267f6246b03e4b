#pragma once

#include "Base/Process/Process.h"
#include "BuildPipeline/Run/RunDestination.h"

#include <cstddef>
#include <stop_token>

namespace vorlix {

// Runs a child whose standard output and standard error are both the run's log: each stream is
// cut into lines (an overlong line comes in pieces of at most lineLimit), and the lines of both
// reach the handler in the order they arrive, on the calling thread. Ends when both streams have
// ended and the child has exited, answering how it ended. A child that cannot start throws the
// launcher's error; a stop ends the child and throws CancelledError.
Task<Process::ExitStatus> runRelayingOutput(Process::Configuration configuration, RunOutputHandler onOutput, std::stop_token stop = {});

inline constexpr std::size_t relayedLineLimit = 131072;

} // namespace vorlix
