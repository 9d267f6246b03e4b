#pragma once

#include "Base/Files/UniqueFd.h"

#include <array>
#include <sys/types.h>

namespace vorlix {

// The start of a supervised child, everything it needs worked out beforehand: the child shares
// our memory until its exec (clone with CLONE_VM and CLONE_VFORK, which copies no page table and
// hands back a pidfd), so between the clone and the exec it makes raw system calls only, on a
// stack of its own, with every signal blocked until its handlers are the defaults. What it
// does, in order: puts back the default of SIGPIPE (which we ignore) and of the signals a
// program of ours catches, leads a new process group or session, places its standard streams,
// enters its working directory, closes every other descriptor, unblocks every signal and execs.
struct ChildStart {
    enum class Group {
        Ours, // stays in our process group
        Own, // leads a process group of its own
        Session, // leads a new session (and so a group of its own)
    };

    // A standard stream read from, or written to, /dev/null, opened by the child.
    static constexpr int nullDevice = -1;

    // What exec is handed: a path (no PATH search), the arguments and the environment.
    const char* program = nullptr;
    char* const* arguments = nullptr;
    char* const* environment = nullptr;
    // Entered before the exec; null: ours.
    const char* workingDirectory = nullptr;
    // A terminal's path, opened after the new session starts, so that it becomes the session's
    // controlling terminal, as standard input, output and error; `streams` is then unused.
    const char* terminal = nullptr;
    // The descriptors of ours that become standard input, output and error, or nullDevice.
    std::array<int, 3> streams { nullDevice, nullDevice, nullDevice };
    Group group = Group::Own;

    struct Started {
        pid_t pid = -1;
        UniqueFd pidfd;
    };

    // Starts the child and returns once it has exec'd. When it cannot (no child could be made,
    // or a step up to and with the exec failed, whose child is then reaped here) it returns no
    // pid and sets `error` to the error number.
    Started start(int& error) const;
};

} // namespace vorlix
