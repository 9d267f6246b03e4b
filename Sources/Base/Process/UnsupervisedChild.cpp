/*
 * Starts a program with fork and execve and turns a failed start into an exception in the caller.
 * The argument and environment arrays and the sorted list of descriptors to keep are built before
 * the fork, because the child must not allocate. A close-on-exec pipe joins the two sides: the
 * child writes its errno there when a step fails, and the parent reads either that number or end
 * of file. The pid returned is the caller's to reap with waitForChild, which the failed start uses
 * as well. detachFromStarter stands apart: it moves the calling process itself into a new session.
 */
#include "Base/Process/UnsupervisedChild.h"

#include "Base/Process/ProcessError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlix {

namespace {

// The pointers borrow the strings' own buffers, so texts must outlive the result and stay
// unchanged. The closing null marks the end for execve.
std::vector<char*> execPointers(std::vector<std::string>& texts)
{
    std::vector<char*> all;
    all.reserve(texts.size() + 1);
    for (std::string& text : texts)
        all.push_back(text.data());
    all.push_back(nullptr);
    return all;
}

// Closes [from, to] in the child; a raw call, safe between fork and exec.
void closeInChild(unsigned from, unsigned to)
{
    if (from <= to)
        ::syscall(SYS_close_range, from, to, 0u);
}

} // namespace

pid_t UnsupervisedChild::spawn() const
{
    if (arguments.empty() || arguments.front().empty())
        throw ProcessError::launchFailed("no program given");
    for (const auto& argument : arguments) {
        // execve takes C strings, so a NUL would cut the argument short without an error.
        if (argument.find('\0') != std::string::npos)
            throw ProcessError::launchFailed("an argument holds a NUL byte");
    }
    for (const auto& [ours, theirs] : descriptors) {
        if (ours < 0 || theirs <= STDERR_FILENO)
            throw std::invalid_argument("a child's further descriptors are numbered 3 and up");
    }
    auto argv = arguments;
    auto entries = (environment ? *environment : Process::Environment::current()).entries();
    auto argvPointers = execPointers(argv);
    auto envPointers = execPointers(entries);

    // Tells an exec that failed, by its error number; a good exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw ProcessError::launchFailed(std::string(noChildSubject), errno);
    // Above every number the child is given, so that no dup2 there lands on it.
    int highest = STDERR_FILENO;
    // With targets 3 and 9, highest is 9, so a report end at 7 is moved to the first free number
    // from 10 up.
    for (const auto& entry : descriptors)
        highest = std::max(highest, entry.second);
    if (report[1] <= highest) {
        const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, highest + 1);
        const int moveError = errno;
        ::close(report[1]);
        if (moved < 0) {
            ::close(report[0]);
            throw ProcessError::launchFailed(std::string(noChildSubject), moveError);
        }
        report[1] = moved;
    }
    // The descriptors the child keeps above its standard streams, in order, with the report's
    // end among them until the exec closes it.
    std::vector<int> kept { report[1] };
    for (const auto& entry : descriptors)
        kept.push_back(entry.second);
    std::sort(kept.begin(), kept.end());

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec.
        auto fail = [&] {
            // Taken first, since write may change errno. _exit then skips the exit handlers and
            // stdio buffers that the fork copied from the parent.
            const int failure = errno;
            [[maybe_unused]] const auto written = ::write(report[1], &failure, sizeof(failure));
            ::_exit(127);
        };
        if (session != Session::Ours && ::setsid() < 0)
            fail();
        // Only a session leader can take a controlling terminal, so this follows setsid. It names
        // the source descriptor because standard input is not yet in place.
        if (session == Session::NewWithTerminal && ::ioctl(standardInput.value_or(STDIN_FILENO), TIOCSCTTY, 0) != 0)
            fail();
        const std::array<std::pair<std::optional<int>, int>, 3> streams { { { standardInput, STDIN_FILENO },
            { standardOutput, STDOUT_FILENO }, { standardError, STDERR_FILENO } } };
        for (const auto& [source, target] : streams) {
            if (source && *source != target && ::dup2(*source, target) < 0)
                fail();
            if (source && *source == target)
                ::fcntl(target, F_SETFD, 0);
        }
        for (const auto& [source, target] : descriptors) {
            // The same number already: dup2 would leave it closing on exec.
            if (source == target ? ::fcntl(target, F_SETFD, 0) < 0 : ::dup2(source, target) < 0)
                fail();
        }
        unsigned next = STDERR_FILENO + 1;
        // With 3, 7 and 10 kept, this closes 4 to 6 and 8 to 9, and the call after the loop closes
        // everything from 11 up.
        for (const int keep : kept) {
            if (static_cast<unsigned>(keep) > next)
                closeInChild(next, static_cast<unsigned>(keep) - 1);
            next = std::max(next, static_cast<unsigned>(keep) + 1);
        }
        closeInChild(next, ~0u);
        if (parentDeathSignal) {
            ::prctl(PR_SET_PDEATHSIG, *parentDeathSignal);
            // The starter may have ended before the request was made.
            if (::getppid() != parent)
                ::_exit(127);
        }
        // Ignored signals and the blocked mask both survive an exec, so each is reset here.
        // SIGKILL and SIGSTOP cannot be changed.
        for (int signal = 1; signal < NSIG; ++signal) {
            if (signal != SIGKILL && signal != SIGSTOP)
                ::signal(signal, SIG_DFL);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        fail();
    }
    // Saved before close can change it. The parent's write end has to go, or the read below would
    // never see end of file.
    const int forkError = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        throw ProcessError::launchFailed(std::string(noChildSubject), forkError);
    }
    int failure = 0;
    ssize_t got;
    while ((got = ::read(report[0], &failure, sizeof(failure))) < 0 && errno == EINTR) { }
    ::close(report[0]);
    // A whole number means a step failed and the child is exiting, so it is reaped before the
    // throw. End of file gives 0 bytes: no failure was reported.
    if (got == static_cast<ssize_t>(sizeof(failure))) {
        waitForChild(pid);
        throw ProcessError::launchFailed(arguments.front(), failure);
    }
    return pid;
}

Process::ExitStatus waitForChild(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw ProcessError::streamFailed("cannot wait for the child: " + std::string(std::strerror(errno)));
    }
    return Process::ExitStatus::fromWaitStatus(status);
}

bool detachFromStarter()
{
    const pid_t daemon = ::fork();
    if (daemon < 0)
        return false;
    // The surviving copy still holds the exit handlers and unflushed buffers, so this one leaves
    // without running them.
    if (daemon > 0)
        ::_exit(0);
    ::setsid();
    return true;
}

} // namespace vorlix
