#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/Process/LineSplitter.h"
#include "Base/Process/ProcessError.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vorlix {

// A child process started from an argument vector: never through a shell, so no argument is
// ever split, expanded or quoted. The object owns the child: when it goes away a child still
// running is killed, and a task awaiting it that is stopped kills it too. The child leads a
// process group of its own (see ownProcessGroup) and is killed with it; in a program that asks
// for it, that group also ends when the program ends, however it ends (ChildGroupWatchdog). A
// Process is used on the thread that started it (checked in debug builds).
//
//     auto result = co_await Process::run({ .arguments = { "git", "status" } }, stop);
//     if (result.status.isSuccess()) …
class Process {
public:
    enum class Stdin {
        Closed, // the child reads end of input at once
        Pipe, // written through writeStandardInput() and closeStandardInput()
        File, // the file standardInputFile names, read by the child itself
    };

    enum class Output {
        Collect, // kept whole; its byte cap bounds the whole stream
        CollectHead, // the first cap's worth kept, the rest read and dropped while the child runs on
        Lines, // handed out as an AsyncStream of lines; its byte cap bounds each line
        Discard,
    };

    static constexpr std::size_t defaultOutputLimit = 1024 * 1024;
    static constexpr std::size_t defaultInputLimit = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultTerminationGrace { 500 };

    // How a child ended: exited with a code, or ended by a signal.
    class ExitStatus {
    public:
        enum class Kind { Exited, Signaled };

        static ExitStatus exited(int code) { return ExitStatus(Kind::Exited, code); }
        static ExitStatus signaled(int signal) { return ExitStatus(Kind::Signaled, signal); }
        // From the status word of waitpid().
        static ExitStatus fromWaitStatus(int status);

        Kind kind() const { return m_kind; }
        // The exit code or the signal number.
        int value() const { return m_value; }
        bool isSuccess() const { return m_kind == Kind::Exited && m_value == 0; }
        // "exited(1)", "signaled(9)".
        std::string description() const;

        bool operator==(const ExitStatus&) const = default;

    private:
        ExitStatus(Kind kind, int value) : m_kind(kind), m_value(value) { }
        Kind m_kind;
        int m_value;
    };

    // A set of environment variables for a child: a copy of ours to amend, or one built from
    // nothing to replace ours.
    class Environment {
    public:
        static Environment current();
        static Environment empty() { return Environment(); }

        void set(std::string name, std::string value);
        void unset(const std::string& name);
        // Removes every variable whose name the predicate accepts.
        void unsetIf(const std::function<bool(const std::string& name)>& predicate);
        std::optional<std::string> value(const std::string& name) const;
        const std::map<std::string, std::string>& values() const { return m_values; }
        // "NAME=value" entries, as exec wants them.
        std::vector<std::string> entries() const;

    private:
        std::map<std::string, std::string> m_values;
    };

    struct TerminalSize {
        unsigned short columns = 80;
        unsigned short rows = 24;
    };

    struct Configuration {
        // The program and its arguments. A program name without "/" is looked up on the PATH
        // of the child's environment.
        std::vector<std::string> arguments {};
        // Absent: the child inherits ours unchanged.
        std::optional<Environment> environment {};
        // Absent: ours.
        std::optional<std::filesystem::path> workingDirectory {};
        Stdin standardInput = Stdin::Closed;
        // What a child with Stdin::File reads: opened here, before it starts, so that a file
        // that cannot be read fails the start.
        std::optional<std::filesystem::path> standardInputFile {};
        Output standardOutput = Output::Collect;
        Output standardError = Output::Collect;
        std::size_t standardOutputLimit = defaultOutputLimit;
        std::size_t standardErrorLimit = defaultOutputLimit;
        // How Output::Lines cuts both streams: by default line ends go and a line over its cap
        // fails the child (see standardOutputLines()).
        LineSplitter::Options lineOptions {};
        // Bytes written to standard input that may wait for the child to read them.
        std::size_t standardInputLimit = defaultInputLimit;
        // How long a child asked to stop (a stopped wait, terminate()) may take before it is killed.
        std::chrono::milliseconds terminationGrace = defaultTerminationGrace;
        // Present: the child leads a new session on a pseudo-terminal of this size, which is its
        // standard input, output and error, so it behaves as it would for a person at a
        // terminal. What it writes arrives as standard output (both streams merged, line ends
        // as "\r\n"); with Stdin::Pipe, standard input writes are typed into the terminal.
        std::optional<TerminalSize> pseudoTerminal {};
        // The child leads a process group of its own, and every signal we send it (a stopped
        // wait, terminate(), kill(), an overflow, the owner going away) goes to the whole group
        // while the child has not been reaped: programs it starts in turn end with it. Off only
        // for a child that must stay in our group (one that reads our controlling terminal).
        bool ownProcessGroup = true;
        // Sees every line of standard error as it arrives, whatever the Output mode; where a
        // component logs its children's complaints by line.
        std::function<void(std::string_view line)> standardErrorLineObserver {};
        // The child is handed the local service's address with a credential (ProvenService):
        // when that service is lost it is killed at once with its process group, no grace
        // given, so that none of it reaches whatever takes the port next.
        bool holdsServiceAddress = false;
    };

    struct Result {
        ExitStatus status;
        std::string standardOutput; // empty unless collected
        std::string standardError;
    };

    // Starts the child. A program that cannot be found or run, or a working directory that
    // cannot be entered, throws ProcessError (LaunchFailed) here and now.
    static std::unique_ptr<Process> start(Configuration configuration);

    // Starts, waits and collects. Stopping kills the child and throws CancelledError.
    static Task<Result> run(Configuration configuration, std::stop_token stop = {});

    // Starts, blocks the calling thread until the child has ended, and collects: for the few
    // synchronous operations whose contract is to wait for a short tool, never for anything
    // on a thread whose event loop must keep running. The child reads `standardInput`, written
    // as it reads and then closed, or end of input without it; its output is collected or
    // discarded (Stdin::Pipe and Output::Lines throw std::logic_error: nobody could feed or
    // take them while the thread waits). A stream over its cap kills the child and throws
    // ProcessError, as run() does. A child still running after `timeLimit` is killed with its
    // group, and TimeoutError is thrown once it is gone.
    static Result runBlocking(Configuration configuration, std::optional<std::string> standardInput = std::nullopt,
        std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);

    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const;
    bool isRunning() const;

    // Queued and written as the child reads; bytes the child never reads are dropped when it ends.
    // Throws ProcessError (InputLimitExceeded), queueing nothing, when the queue would grow past
    // standardInputLimit: a child that stops reading cannot make us hold without bound.
    void writeStandardInput(std::string_view bytes);
    // Closes standard input once everything queued has been written.
    void closeStandardInput();

    // The line streams of Output::Lines; each may be taken once. A line over the cap ends the
    // stream with ProcessError (OutputLimitExceeded) and kills the child, unless lineOptions
    // split it. While lines pile up
    // untaken, the child's pipe is left unread, so a child that writes faster than its lines
    // are taken waits for the consumer. Once the child has ended, the stream gets what it had
    // written by then and ends, even when something it started still holds the pipe open.
    AsyncStream<std::string> standardOutputLines();
    AsyncStream<std::string> standardErrorLines();

    // Waits until the child has ended and its output has been read. Throws ProcessError when
    // a stream went over its cap; when the stop is requested the child is asked to terminate,
    // killed after the grace period, and CancelledError is thrown once it is gone. Any number
    // of tasks may wait; all see the same outcome.
    Task<ExitStatus> wait(std::stop_token stop = {});
    // wait(), then the collected output.
    Task<Result> result(std::stop_token stop = {});

    // SIGTERM now, SIGKILL when the child is still there after the grace period. Every signal
    // goes to the child's whole process group, so what it started ends with it; whatever is
    // left of the group when the child is gone is killed then.
    void terminate();
    void kill();

    struct Impl;

private:
    explicit Process(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) { }
    std::shared_ptr<Impl> m_impl;
};

} // namespace vorlix
