#include "Base/Process/Process.h"

#include "Base/Async/Event.h"
#include "Base/Process/LineSplitter.h"
#include "Base/Process/ProgramLookup.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vorlix {

namespace {

std::string errorText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

int pidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

void closeDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Writing into the pipe of a child that has gone must be an EPIPE we can handle, not a
// signal that ends the whole application. Children get the default back (see start()).
void ignoreBrokenPipeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

struct Pipe {
    std::array<int, 2> fds { -1, -1 };

    static Pipe make()
    {
        Pipe pipe;
        if (::pipe2(pipe.fds.data(), O_CLOEXEC) != 0)
            throw ProcessError::launchFailed("cannot create a pipe: " + errorText(errno));
        return pipe;
    }
    Pipe() = default;
    Pipe(Pipe&& other) noexcept : fds(std::exchange(other.fds, { -1, -1 })) {}
    Pipe& operator=(Pipe&& other) noexcept
    {
        if (this != &other) {
            closeDescriptor(fds[0]);
            closeDescriptor(fds[1]);
            fds = std::exchange(other.fds, { -1, -1 });
        }
        return *this;
    }
    ~Pipe()
    {
        closeDescriptor(fds[0]);
        closeDescriptor(fds[1]);
    }
    int take(int end) { return std::exchange(fds[end], -1); }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnActions()
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnActions()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
};

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

void checkWorkingDirectory(const std::filesystem::path& directory)
{
    struct stat info {};
    int error = 0;
    if (::stat(directory.c_str(), &info) != 0)
        error = errno;
    else if (!S_ISDIR(info.st_mode))
        error = ENOTDIR;
    else if (::access(directory.c_str(), X_OK) != 0)
        error = errno;
    if (error != 0)
        throw ProcessError::launchFailed("working directory " + directory.string() + ": " + errorText(error));
}

}

Process::ExitStatus Process::ExitStatus::fromWaitStatus(int status)
{
    if (WIFSIGNALED(status))
        return signaled(WTERMSIG(status));
    return exited(WEXITSTATUS(status));
}

std::string Process::ExitStatus::description() const
{
    return (m_kind == Kind::Exited ? "exited(" : "signaled(") + std::to_string(m_value) + ")";
}

struct Process::Impl : std::enable_shared_from_this<Process::Impl> {
    struct Channel {
        std::string name;
        int fd = -1;
        bool terminal = false; // EIO from a terminal's master means its other side is gone
        std::unique_ptr<QSocketNotifier> notifier;
        Output mode = Output::Collect;
        std::size_t limit = defaultOutputLimit;
        std::string collected;
        std::optional<LineSplitter> lines;
        std::optional<AsyncStream<std::string>> stream; // until the consumer takes it
        std::optional<AsyncStream<std::string>::Continuation> sink;
        std::optional<LineSplitter> observedLines;
        std::function<void(std::string_view)> observer;
    };

    pid_t pid = -1;
    int pidfd = -1;
    std::unique_ptr<QSocketNotifier> exitNotifier;
    Channel output;
    Channel error;
    int inputFd = -1;
    std::unique_ptr<QSocketNotifier> inputNotifier;
    std::string pendingInput;
    bool closeInputWhenWritten = false;
    std::optional<ExitStatus> status;
    std::optional<ProcessError> failure;
    Event finished;
    QTimer killTimer;
    std::chrono::milliseconds grace = defaultTerminationGrace;
    // Set when the owner goes while the child still runs: the killed child is reaped later.
    std::shared_ptr<Impl> keepAliveUntilReaped;

    ~Impl()
    {
        closeChannel(output);
        closeChannel(error);
        closeInput();
        if (pidfd >= 0 && !status) {
            // Only reached when no event loop ran after the owner went: reap here.
            pidfdSendSignal(pidfd, SIGKILL);
            int raw = 0;
            ::waitpid(pid, &raw, 0);
        }
        closeDescriptor(pidfd);
    }

    bool isRunning() const { return !status.has_value(); }

    void sendSignal(int signal)
    {
        if (pidfd >= 0 && !status)
            pidfdSendSignal(pidfd, signal);
    }

    void terminate(std::chrono::milliseconds gracePeriod)
    {
        if (status)
            return;
        sendSignal(SIGTERM);
        if (!killTimer.isActive()) {
            killTimer.setSingleShot(true);
            killTimer.start(gracePeriod);
        }
    }

    void fail(ProcessError error)
    {
        if (!failure)
            failure = std::move(error);
        sendSignal(SIGKILL);
    }

    void setUpChannel(Channel& channel, std::string name, int fd, Output mode, std::size_t limit)
    {
        channel.name = std::move(name);
        channel.fd = fd;
        channel.mode = mode;
        channel.limit = limit;
        if (mode == Output::Lines) {
            channel.lines.emplace(limit);
            auto [stream, sink] = AsyncStream<std::string>::makeStream();
            channel.stream.emplace(std::move(stream));
            channel.sink.emplace(std::move(sink));
        }
        if (channel.observer)
            channel.observedLines.emplace(limit);
        if (fd < 0)
            return;
        channel.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(channel.notifier.get(), &QSocketNotifier::activated, channel.notifier.get(), [this, &channel] {
            auto self = shared_from_this(); // a line observer may drop the owner
            readChannel(channel, false);
        });
    }

    // Reads what the pipe holds now. Bounded per wake-up so a chatty child cannot starve the
    // event loop; the notifier fires again for the rest. `draining` reads until the pipe is
    // empty, for the moment the child has ended and nothing more can come from it.
    void readChannel(Channel& channel, bool draining)
    {
        std::array<char, 65536> buffer;
        for (int round = 0; channel.fd >= 0 && (draining || round < 16); ++round) {
            auto count = ::read(channel.fd, buffer.data(), buffer.size());
            if (count > 0) {
                consume(channel, std::string_view(buffer.data(), static_cast<std::size_t>(count)));
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EAGAIN)
                return;
            if (count < 0 && !(errno == EIO && channel.terminal))
                fail(ProcessError::streamFailed("reading " + channel.name + " failed: " + errorText(errno)));
            endChannel(channel);
            return;
        }
    }

    void consume(Channel& channel, std::string_view bytes)
    {
        if (channel.observedLines)
            channel.observedLines->append(bytes, [&](std::string line) { channel.observer(line); });
        switch (channel.mode) {
        case Output::Collect:
            if (channel.collected.size() + bytes.size() > channel.limit) {
                overflow(channel);
                return;
            }
            channel.collected.append(bytes);
            break;
        case Output::Lines:
            if (!channel.lines->append(bytes, [&](std::string line) { channel.sink->yield(std::move(line)); }))
                overflow(channel);
            break;
        case Output::Discard:
            break;
        }
    }

    void overflow(Channel& channel)
    {
        auto error = ProcessError::outputLimitExceeded(channel.name, channel.limit);
        if (channel.sink)
            channel.sink->finish(std::make_exception_ptr(error));
        fail(std::move(error));
        closeChannel(channel);
    }

    // End of the stream: the last unterminated line is still a line.
    void endChannel(Channel& channel)
    {
        if (channel.observedLines)
            channel.observedLines->finish([&](std::string line) { channel.observer(line); });
        if (channel.lines && !channel.lines->finish([&](std::string line) { channel.sink->yield(std::move(line)); })) {
            overflow(channel);
            return;
        }
        closeChannel(channel);
    }

    void closeChannel(Channel& channel)
    {
        channel.notifier.reset();
        closeDescriptor(channel.fd);
    }

    void finishStreams()
    {
        for (Channel* channel : { &output, &error }) {
            if (channel->sink) {
                if (failure)
                    channel->sink->finish(std::make_exception_ptr(*failure));
                else
                    channel->sink->finish();
            }
        }
    }

    void writeInput()
    {
        while (inputFd >= 0 && !pendingInput.empty()) {
            auto count = ::write(inputFd, pendingInput.data(), pendingInput.size());
            if (count >= 0) {
                pendingInput.erase(0, static_cast<std::size_t>(count));
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                inputNotifier->setEnabled(true);
                return;
            }
            // EPIPE: the child closed its end; what it did not read is of no use to it.
            pendingInput.clear();
            closeInput();
            return;
        }
        if (inputNotifier)
            inputNotifier->setEnabled(false);
        if (closeInputWhenWritten)
            closeInput();
    }

    void closeInput()
    {
        inputNotifier.reset();
        closeDescriptor(inputFd);
    }

    void reap()
    {
        int raw = 0;
        pid_t reaped;
        do
            reaped = ::waitpid(pid, &raw, WNOHANG);
        while (reaped < 0 && errno == EINTR);
        if (reaped == 0)
            return;
        if (reaped == pid) {
            status = ExitStatus::fromWaitStatus(raw);
        } else {
            // Someone else reaped it (SIGCHLD set to be ignored, say): we cannot tell how it ended.
            failure = ProcessError::streamFailed("cannot read the child's exit status: " + errorText(errno));
            status = ExitStatus::signaled(SIGKILL);
        }
        exitNotifier.reset();
        closeDescriptor(pidfd);
        killTimer.stop();
        // Everything the child wrote is in the pipes by now; whatever a grandchild still
        // holding them writes later is not ours to wait for.
        readChannel(output, true);
        readChannel(error, true);
        endChannel(output);
        endChannel(error);
        closeInput();
        finishStreams();
        finished.set();
        keepAliveUntilReaped.reset(); // the caller holds its own reference until it returns
    }
};

std::unique_ptr<Process> Process::start(Configuration configuration)
{
    if (configuration.arguments.empty() || configuration.arguments.front().empty())
        throw ProcessError::launchFailed("no program given");
    // exec would silently cut an argument at a NUL byte.
    for (const auto& argument : configuration.arguments) {
        if (argument.find('\0') != std::string::npos)
            throw ProcessError::launchFailed("an argument holds a NUL byte");
    }

    auto environment = configuration.environment ? *configuration.environment : Environment::current();
    const auto& program = configuration.arguments.front();
    // A relative path with "/" is run from the child's working directory, so look for it there.
    auto lookupName = program;
    if (program.find('/') != std::string::npos && program.front() != '/' && configuration.workingDirectory)
        lookupName = (*configuration.workingDirectory / program).string();
    auto lookup = findProgram(lookupName, environment.value("PATH"));
    if (!lookup.path)
        throw ProcessError::launchFailed(program + ": " + errorText(lookup.error));
    // Found from where we are; the child enters its working directory before exec, where a
    // relative path would name another file or none.
    std::error_code absoluteError;
    const auto executable = std::filesystem::absolute(*lookup.path, absoluteError);
    if (absoluteError)
        throw ProcessError::launchFailed(program + ": " + absoluteError.message());
    if (configuration.workingDirectory)
        checkWorkingDirectory(*configuration.workingDirectory);

    ignoreBrokenPipeSignal();

    SpawnActions spawn;
    Pipe input, output, error;
    int terminalFd = -1; // our side of the pseudo-terminal
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (configuration.pseudoTerminal) {
        int childSide = -1;
        struct winsize size {};
        size.ws_col = configuration.pseudoTerminal->columns;
        size.ws_row = configuration.pseudoTerminal->rows;
        if (::openpty(&terminalFd, &childSide, nullptr, nullptr, &size) != 0)
            throw ProcessError::launchFailed("cannot open a pseudo-terminal: " + errorText(errno));
        std::array<char, 128> name {};
        int nameError = ::ttyname_r(childSide, name.data(), name.size());
        ::close(childSide);
        ::fcntl(terminalFd, F_SETFD, FD_CLOEXEC);
        output.fds[0] = terminalFd; // closed with the pipes should the launch fail
        if (nameError != 0)
            throw ProcessError::launchFailed("cannot name the pseudo-terminal: " + errorText(nameError));
        // Opened anew after setsid() so that it becomes the child's controlling terminal.
        ::posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, name.data(), O_RDWR, 0);
        ::posix_spawn_file_actions_adddup2(&spawn.actions, STDIN_FILENO, STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&spawn.actions, STDIN_FILENO, STDERR_FILENO);
        flags |= POSIX_SPAWN_SETSID;
        if (configuration.standardInput == Stdin::Pipe) {
            input.fds[1] = ::fcntl(terminalFd, F_DUPFD_CLOEXEC, 0);
            if (input.fds[1] < 0)
                throw ProcessError::launchFailed("cannot open a pseudo-terminal: " + errorText(errno));
        }
    } else {
        auto connect = [&](Pipe& pipe, int childFd, bool childReads, bool wanted) {
            if (!wanted) {
                ::posix_spawn_file_actions_addopen(&spawn.actions, childFd, "/dev/null", childReads ? O_RDONLY : O_WRONLY, 0);
                return;
            }
            pipe = Pipe::make();
            ::posix_spawn_file_actions_adddup2(&spawn.actions, pipe.fds[childReads ? 0 : 1], childFd);
        };
        connect(input, STDIN_FILENO, true, configuration.standardInput == Stdin::Pipe);
        connect(output, STDOUT_FILENO, false, configuration.standardOutput != Output::Discard);
        connect(error, STDERR_FILENO, false, configuration.standardError != Output::Discard || configuration.standardErrorLineObserver);
    }
    if (configuration.workingDirectory)
        ::posix_spawn_file_actions_addchdir_np(&spawn.actions, configuration.workingDirectory->c_str());
    // Descriptors of ours that some library left inheritable must not keep pipes open.
    ::posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);

    sigset_t signalSet;
    ::sigemptyset(&signalSet);
    ::posix_spawnattr_setsigmask(&spawn.attributes, &signalSet);
    ::sigaddset(&signalSet, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&spawn.attributes, &signalSet);
    ::posix_spawnattr_setflags(&spawn.attributes, flags);

    auto argv = configuration.arguments;
    auto envEntries = environment.entries();
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(envEntries);
    pid_t pid = -1;
    int spawnError = ::posix_spawn(&pid, executable.c_str(), &spawn.actions, &spawn.attributes, argvPointers.data(), envPointers.data());
    if (spawnError != 0)
        throw ProcessError::launchFailed(program + ": " + errorText(spawnError));

    auto impl = std::make_shared<Impl>();
    impl->pid = pid;
    impl->grace = configuration.terminationGrace;
    impl->pidfd = pidfdOpen(pid);
    if (impl->pidfd < 0) {
        int openError = errno;
        ::kill(pid, SIGKILL);
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        impl->status = ExitStatus::signaled(SIGKILL);
        throw ProcessError::launchFailed("cannot watch the child: " + errorText(openError));
    }

    auto parentEnd = [](Pipe& pipe, int end) {
        int fd = pipe.take(end);
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    };
    impl->error.observer = std::move(configuration.standardErrorLineObserver);
    impl->output.terminal = configuration.pseudoTerminal.has_value();
    impl->setUpChannel(impl->output, "standard output", parentEnd(output, 0), configuration.standardOutput, configuration.standardOutputLimit);
    impl->setUpChannel(impl->error, "standard error", parentEnd(error, 0), configuration.standardError, configuration.standardErrorLimit);
    impl->inputFd = parentEnd(input, 1);
    if (impl->inputFd >= 0) {
        impl->inputNotifier = std::make_unique<QSocketNotifier>(impl->inputFd, QSocketNotifier::Write);
        impl->inputNotifier->setEnabled(false);
        Impl* raw = impl.get();
        QObject::connect(impl->inputNotifier.get(), &QSocketNotifier::activated, impl->inputNotifier.get(), [raw] { raw->writeInput(); });
    }

    Impl* raw = impl.get();
    impl->exitNotifier = std::make_unique<QSocketNotifier>(impl->pidfd, QSocketNotifier::Read);
    QObject::connect(impl->exitNotifier.get(), &QSocketNotifier::activated, impl->exitNotifier.get(), [raw] {
        auto self = raw->shared_from_this(); // a line observer may drop the owner
        raw->reap();
    });
    QObject::connect(&impl->killTimer, &QTimer::timeout, &impl->killTimer, [raw] { raw->sendSignal(SIGKILL); });
    return std::unique_ptr<Process>(new Process(std::move(impl)));
}

Process::~Process()
{
    if (!m_impl || !m_impl->isRunning())
        return;
    m_impl->sendSignal(SIGKILL);
    m_impl->keepAliveUntilReaped = m_impl;
}

pid_t Process::pid() const
{
    return m_impl->pid;
}

bool Process::isRunning() const
{
    return m_impl->isRunning();
}

void Process::writeStandardInput(std::string_view bytes)
{
    if (m_impl->inputFd < 0)
        return;
    m_impl->pendingInput.append(bytes);
    m_impl->writeInput();
}

void Process::closeStandardInput()
{
    m_impl->closeInputWhenWritten = true;
    m_impl->writeInput();
}

namespace {

AsyncStream<std::string> takeStream(std::optional<AsyncStream<std::string>>& stream, const char* name)
{
    if (!stream)
        throw std::logic_error(std::string("the ") + name + " line stream was already taken or not asked for");
    auto taken = std::move(*stream);
    stream.reset();
    return taken;
}

Task<Process::ExitStatus> waitFor(std::shared_ptr<Process::Impl> impl, std::stop_token stop)
{
    bool stopped = false;
    try {
        co_await impl->finished.wait(std::move(stop));
    } catch (const CancelledError&) {
        stopped = true;
    }
    if (stopped) {
        impl->terminate(impl->grace);
        co_await impl->finished.wait();
        throw CancelledError();
    }
    if (impl->failure)
        throw *impl->failure;
    co_return *impl->status;
}

}

AsyncStream<std::string> Process::standardOutputLines()
{
    return takeStream(m_impl->output.stream, "standard output");
}

AsyncStream<std::string> Process::standardErrorLines()
{
    return takeStream(m_impl->error.stream, "standard error");
}

Task<Process::ExitStatus> Process::wait(std::stop_token stop)
{
    Q_ASSERT_X(m_impl->killTimer.thread() == QThread::currentThread(), "Process", "used off the thread that started it");
    return waitFor(m_impl, std::move(stop));
}

Task<Process::Result> Process::result(std::stop_token stop)
{
    auto impl = m_impl;
    auto status = co_await waitFor(impl, std::move(stop));
    // Copied, not moved: every task that asks gets the whole output.
    co_return Result { status, impl->output.collected, impl->error.collected };
}

Task<Process::Result> Process::run(Configuration configuration, std::stop_token stop)
{
    auto process = start(std::move(configuration));
    co_return co_await process->result(std::move(stop));
}

void Process::terminate()
{
    m_impl->terminate(m_impl->grace);
}

void Process::terminate(std::chrono::milliseconds grace)
{
    m_impl->terminate(grace);
}

void Process::kill()
{
    m_impl->sendSignal(SIGKILL);
}

} // namespace vorlix
