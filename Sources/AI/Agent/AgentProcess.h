#pragma once

#include "AI/Agent/SharedAgent.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Files/UniqueFd.h"

#include <mutex>
#include <optional>
#include <sys/types.h>

namespace vorlix {

// What a driver's run and its stop operations share while an agent process runs. The stop
// operations come from other tasks, so the fields sit behind one small lock.
//
// The process is held by a pidfd, not by its number: the runner reaps the child some time
// before it clears the state, and a pid signalled after that may already name another process.
class AgentRunState {
public:
    // The child's pid while it runs; absent once it has ended, even before it is cleared.
    std::optional<pid_t> processPID() const;
    // Called while the child cannot have been reaped yet (right after it started), so the
    // pidfd names that child.
    void setProcessPID(std::optional<pid_t> pid);
    // Sends `signal` to the recorded child; false, sending nothing, when there is none or it has
    // been reaped.
    bool signalProcess(int signal) const;
    // Set by the driver before it stops the process itself, so the end is not reported as a failure.
    bool isTerminating() const;
    void setTerminating(bool terminating);

private:
    mutable std::mutex m_mutex;
    std::optional<pid_t> m_processPID;
    UniqueFd m_pidfd;
    bool m_isTerminating = false;
};

// Keeps the last bytes of a child's standard error, read line by line. The agent decides how
// much it writes, so only the tail is kept; a cut is marked at the start of the text.
class StandardErrorTail {
public:
    static constexpr std::size_t defaultLimit = 1024 * 1024;
    static constexpr std::string_view cutMarker = "[earlier standard error cut]\n";

    explicit StandardErrorTail(std::size_t limit = defaultLimit) : m_limit(limit) { }
    void appendLine(std::string_view line);
    std::string text() const;

private:
    std::size_t m_limit;
    std::string m_buffer;
    std::size_t m_start = 0;
    bool m_cut = false;
};

// One agent process served through runProcessStreams: the messages of `input` go to its
// standard input until the stream ends, each line of standard output goes to onOutputLine,
// standard error is kept as a bounded tail.
struct AgentProcessRun {
    // Program, arguments, environment, working folder and line caps; the runner sets the
    // stream modes itself.
    Process::Configuration configuration;
    std::function<void(std::string line)> onOutputLine {};
    // Absent: standard input is closed at once.
    std::optional<AsyncStream<std::string>> input {};
    // Ends `input`; called once both output streams have ended.
    std::function<void()> finishInput {};
};

// Starts the process, records its pid in `state` while it runs, and applies the run outcome:
// a non-zero exit or a signal throws AgentError unless the driver was stopping it; a stop ends
// the run without error (the child is asked to end, and killed after the grace period); any
// other failure is failedToStart.
Task<> runAgentProcess(AgentProcessRun run, std::shared_ptr<AgentRunState> state, std::stop_token stop = {});

} // namespace vorlix
