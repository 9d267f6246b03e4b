#include "Base/Process/ChildStart.h"

#include "Base/Process/CaughtSignals.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The C library's clone under the name the sanitizers leave alone: ThreadSanitizer's wrapper of
// clone() takes every clone for a fork and would set its own state up again in the child, which
// here is the parent's own.
extern "C" int __clone(int (*function)(void*), void* stack, int flags, void* argument, ...);

namespace vorlix {

namespace {

// The child's code runs on our memory and under our thread's state, so nothing in it may be
// instrumented: a sanitizer's check there would act on our thread's records.
#define VORLIX_CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined")))

// The kernel's struct sigaction, as rt_sigaction takes it (not the C library's).
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};
constexpr long kernelSignalSetSize = sizeof(unsigned long);

// Everything the child reads, in plain fields (at -O0 even std::array's operator[] is a call,
// into instrumented code), and where it leaves the error number of a step that failed.
struct ChildPlan {
    const char* program;
    char* const* arguments;
    char* const* environment;
    const char* workingDirectory;
    const char* terminal;
    int streams[3];
    int group;
    int caught[caughtSignals.size()];
    KernelSignalAction defaults;
    KernelSignalAction current;
    unsigned long childMask;
    int error;
};

// A system call made directly: no C library wrapper, no errno, no lock. A failure is the
// negated error number.
[[gnu::always_inline]] VORLIX_CHILD_CODE inline long rawCall(long number, long a = 0, long b = 0, long c = 0, long d = 0)
{
#if defined(__x86_64__)
    long result;
    register long r10 asm("r10") = d;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
    return result;
#elif defined(__aarch64__)
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    return x0;
#else
    // Elsewhere through the C library's bare wrapper, which takes no lock; the errno it writes
    // is our thread's, which nothing reads before the parent goes on.
    const long result = ::syscall(number, a, b, c, d);
    return result == -1 ? -errno : result;
#endif
}

template<typename Pointer>
[[gnu::always_inline]] VORLIX_CHILD_CODE inline long asWord(Pointer* pointer)
{
    return reinterpret_cast<long>(pointer);
}

// Leaves the error for the parent and ends the child.
[[gnu::always_inline]] [[noreturn]] VORLIX_CHILD_CODE inline void failInChild(ChildPlan& plan, long result)
{
    plan.error = static_cast<int>(-result);
    for (;;)
        rawCall(SYS_exit_group, 127);
}

[[gnu::noinline]] VORLIX_CHILD_CODE int childMain(void* argument)
{
    ChildPlan& plan = *static_cast<ChildPlan*>(argument);
    // Every signal is blocked here. Our handlers must not run in the child, where they would
    // act on our memory: SIGPIPE goes back to its default (we ignore it, and an ignored signal
    // stays ignored across exec), and the signals a program of ours catches too when a handler
    // is set. Other ignored signals stay ignored, as exec leaves them.
    rawCall(SYS_rt_sigaction, SIGPIPE, asWord(&plan.defaults), 0, kernelSignalSetSize);
    for (long index = 0; index < long(sizeof(plan.caught) / sizeof(plan.caught[0])); ++index) {
        const long signal = plan.caught[index];
        if (rawCall(SYS_rt_sigaction, signal, 0, asWord(&plan.current), kernelSignalSetSize) == 0 && plan.current.handler != SIG_DFL
            && plan.current.handler != SIG_IGN)
            rawCall(SYS_rt_sigaction, signal, asWord(&plan.defaults), 0, kernelSignalSetSize);
    }

    long result = 0;
    if (plan.group == static_cast<int>(ChildStart::Group::Session))
        result = rawCall(SYS_setsid);
    else if (plan.group == static_cast<int>(ChildStart::Group::Own))
        result = rawCall(SYS_setpgid, 0, 0);
    if (result < 0)
        failInChild(plan, result);

    if (plan.terminal) {
        // Opened as the leader of a session without a terminal: it becomes the session's.
        const long terminal = rawCall(SYS_openat, AT_FDCWD, asWord(plan.terminal), O_RDWR);
        if (terminal < 0)
            failInChild(plan, terminal);
        for (long target = 0; target < 3; ++target) {
            if (terminal != target && (result = rawCall(SYS_dup3, terminal, target, 0)) < 0)
                failInChild(plan, result);
        }
    } else {
        for (long target = 0; target < 3; ++target) {
            long source = plan.streams[target];
            if (source >= 0) {
                // Above the standard streams (see start()): no placement replaces another's source.
                result = rawCall(SYS_dup3, source, target, 0);
            } else {
                source = rawCall(SYS_openat, AT_FDCWD, asWord("/dev/null"), target == 0 ? O_RDONLY : O_WRONLY);
                if (source < 0)
                    failInChild(plan, source);
                if (source == target)
                    continue;
                result = rawCall(SYS_dup3, source, target, 0);
                rawCall(SYS_close, source);
            }
            if (result < 0)
                failInChild(plan, result);
        }
    }
    if (plan.workingDirectory && (result = rawCall(SYS_chdir, asWord(plan.workingDirectory))) < 0)
        failInChild(plan, result);
    // Descriptors of ours that some library left inheritable must not keep pipes open. (Before
    // Linux 5.9 this fails and only those that close on exec are left behind.)
    rawCall(SYS_close_range, 3, ~0U, 0);
    rawCall(SYS_rt_sigprocmask, SIG_SETMASK, asWord(&plan.childMask), 0, kernelSignalSetSize);
    result = rawCall(SYS_execve, asWord(plan.program), asWord(plan.arguments), asWord(plan.environment));
    failInChild(plan, result);
}

// The child's own stack: its code calls nothing, so a little is plenty.
constexpr std::size_t childStackSize = 16 * 1024;

} // namespace

ChildStart::Started ChildStart::start(int& error) const
{
    error = 0;
    ChildPlan plan {};
    plan.program = program;
    plan.arguments = arguments;
    plan.environment = environment;
    plan.workingDirectory = workingDirectory;
    plan.terminal = terminal;
    plan.group = static_cast<int>(group);
    for (std::size_t index = 0; index < caughtSignals.size(); ++index)
        plan.caught[index] = caughtSignals[index];
    plan.defaults.handler = SIG_DFL;
    plan.childMask = 0;

    // A source that is itself a standard stream's number (ours were closed when it was made)
    // is given to the child from above them, so that placing one stream never replaces the
    // source of another.
    std::array<UniqueFd, 3> raised;
    for (std::size_t index = 0; index < streams.size(); ++index) {
        plan.streams[index] = streams[index];
        if (terminal || streams[index] < 0 || streams[index] > STDERR_FILENO)
            continue;
        raised[index].reset(::fcntl(streams[index], F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!raised[index]) {
            error = errno;
            return {};
        }
        plan.streams[index] = raised[index].get();
    }

    alignas(64) std::byte stack[childStackSize];
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    int pidfd = -1;
    // We wait here until the child has exec'd or ended (CLONE_VFORK): its stack is ours to give.
    const pid_t pid = __clone(childMain, stack + childStackSize, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidfd);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        error = cloneError;
        return {};
    }
    Started started { pid, UniqueFd(pidfd) };
    if (plan.error != 0) {
        error = plan.error;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return {};
    }
    return started;
}

} // namespace vorlix

#undef VORLIX_CHILD_CODE
