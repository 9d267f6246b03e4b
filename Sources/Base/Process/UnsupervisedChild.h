#pragma once

#include "Base/Process/Process.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vorlix {

// A child that no Process supervises, for the few programs whose child must escape its starter
// or take a terminal that another process holds the other end of: a daemon that starts itself
// away, a device's app whose console goes to whoever asked for it, an app that writes straight
// to its starter's own output. Nothing watches, signals or kills it; its starter reaps it
// (waitForChild) or leaves that to init. Callable from any thread.
struct UnsupervisedChild {
    enum class Session {
        Ours, // stays in our session and process group
        New, // leads a new session, without a controlling terminal
        NewWithTerminal, // leads a new session whose controlling terminal is its standard input
    };

    // The program's path (no PATH search) and its arguments.
    std::vector<std::string> arguments {};
    // Absent: ours.
    std::optional<Process::Environment> environment {};
    // Descriptors of ours that become the child's standard streams; absent: ours.
    std::optional<int> standardInput {};
    std::optional<int> standardOutput {};
    std::optional<int> standardError {};
    // Further descriptors of ours the child gets, each at the number given (3 and up). Every
    // other descriptor above the standard streams is closed in the child.
    std::vector<std::pair<int, int>> descriptors {};
    Session session = Session::Ours;
    // The signal the child is sent when the thread that started it ends.
    std::optional<int> parentDeathSignal {};

    // Starts the child with every signal at its default and none blocked. A program that cannot
    // be run throws ProcessError (LaunchFailed, with the error number and the program as its
    // subject) and leaves no child; so does a child that could not be made at all, with
    // noChildSubject as the subject.
    pid_t spawn() const;
    static constexpr std::string_view noChildSubject = "cannot start a child";
};

// Blocks until the child has ended and reaps it.
Process::ExitStatus waitForChild(pid_t child);

// Leaves whoever started this process: forks, the first process exits at once with 0 (its
// starter reaps it), and the second goes on here as the leader of a new session, to be reaped
// by init. False, still attached, when the fork failed.
bool detachFromStarter();

} // namespace vorlix
