/*
 * Checks the arguments, finds the program on the given environment's PATH and hands both lists to
 * execve. The signal state is changed only just before that call, so the earlier checks can throw
 * with nothing to undo.
 */
#include "Base/Process/ExecReplacing.h"

#include "Base/Process/ProgramLookup.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace vorlix {

void execReplacing(const std::vector<std::string>& arguments, const Process::Environment& environment)
{
    if (arguments.empty() || arguments.front().empty())
        throw ProcessError::launchFailed("no program given");
    // execve reads C strings: "a\0b" would reach the new program as "a".
    for (const auto& argument : arguments) {
        if (argument.find('\0') != std::string::npos)
            throw ProcessError::launchFailed("an argument holds a NUL byte");
    }
    const auto& program = arguments.front();
    auto lookup = findProgram(program, environment.value("PATH"));
    if (!lookup.path)
        throw ProcessError::launchFailed(program, lookup.error);

    // execve takes pointers to non-const char, so these copies supply them. Neither vector may
    // change once its pointers are taken, and both must live until the call.
    std::vector<std::string> argv = arguments;
    std::vector<std::string> envEntries = environment.entries();
    std::vector<char*> argvPointers, envPointers;
    for (auto& a : argv)
        argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    for (auto& e : envEntries)
        envPointers.push_back(e.data());
    envPointers.push_back(nullptr);

    // An ignored SIGPIPE and a blocked signal would outlive exec; the new program expects
    // neither. Put both back if exec fails.
    struct sigaction previousPipe { };
    ::sigaction(SIGPIPE, nullptr, &previousPipe);
    sigset_t previousMask, none;
    ::sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, &previousMask);
    ::signal(SIGPIPE, SIG_DFL);

    ::execve(lookup.path->c_str(), argvPointers.data(), envPointers.data());
    // Saved first, since the restoring calls below may overwrite errno.
    int error = errno;

    ::sigaction(SIGPIPE, &previousPipe, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    throw ProcessError::launchFailed(program, error);
}

} // namespace vorlix
