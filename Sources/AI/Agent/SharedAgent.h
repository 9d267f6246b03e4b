#pragma once

#include "AI/Agent/AgentError.h"
#include "Base/Async/Task.h"
#include "Base/Process/Process.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vorlix {

// What both command-line agent drivers share: the checks and texts around launching an agent
// program, the rule that turns its end into success or an AgentError, and the runner that
// serves its three standard streams at once.
namespace SharedAgent {

// Passes when the path exists and is a folder; else failedToStart, before anything is launched.
void validateWorkingDirectory(const std::filesystem::path& path);

// The launcher's own text, with the system's text for its OS error number appended unless the
// text already speaks of an underlying error.
std::string describeLaunchError(std::string_view description, std::optional<int> osErrorNumber);
std::string describeLaunchError(const ProcessError& error);

// "SIGTERM (signal 15)" for the well-known signals, "signal 5" for the others.
std::string signalDescription(std::int32_t signal);

// The text, then a blank line and standard error trimmed, cut to its last 1500 characters
// (preceded by "…") when longer. Empty or blank standard error adds nothing.
std::string appendingStderrTail(const std::string& text, const std::optional<std::string>& stderrText);

// How a finished run ends: a non-zero exit or a signal throws processExited or processSignaled
// carrying the standard error (none when empty), unless the driver itself was stopping the
// agent. Everything else, exit 0 with standard error included, is success.
void applyRunOutcome(const Process::ExitStatus& status, const std::string& stderrText, bool isTerminating);

// How a launcher run that failed instead of ending ends: a stop is no failure (none); a
// launcher error or anything else becomes failedToStart without standard error.
std::optional<AgentError> outcomeOfFailedRun(const std::exception_ptr& failure);

// The child's standard input, output and error, served concurrently by the driver's four
// operations. Each of the three tasks gets a stop token that is stopped when another one fails
// or the caller stops.
struct ProcessStreamOperations {
    // Writes the queued messages until their stream ends (finishInput ends it).
    std::function<Task<>(std::stop_token)> writeInput;
    // Reads standard output to its end.
    std::function<Task<>(std::stop_token)> readOutput;
    // Reads standard error to its end and returns it.
    std::function<Task<std::string>(std::stop_token)> collectError;
    // Ends the stream of messages writeInput waits on.
    std::function<void()> finishInput;
};

// Runs the three tasks until both output streams have ended, then calls finishInput exactly
// once, waits for the writer and returns the collected standard error. The writer ending first
// does not end the wait. A failure of any task stops the other two, waits until they have
// ended and is rethrown; nothing is left running.
Task<std::string> runProcessStreams(ProcessStreamOperations operations, std::stop_token stop = {});

} // namespace SharedAgent

} // namespace vorlix
