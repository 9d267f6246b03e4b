#include "Base/Process/Process.h"

#include "Base/Files/UniqueFd.h"
#include "Base/Logging/Logger.h"
#include "Base/Async/Event.h"
#include "Base/Async/Race.h"
#include "Base/Process/ChildGroupWatchdog.h"
#include "Base/Process/ChildStart.h"
#include "Base/Process/LineSplitter.h"
#include "Base/Process/ProgramLookup.h"
#include "Base/Process/ProvenService.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <limits>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace vorlix {

namespace {

std::string errorText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

int pidfdSendSignal(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

const Logger& processLogger()
{
    static const Logger instance("vorlix", "Process");
    return instance;
}

// Qt cannot carry an exception out of a slot: a callback of ours that throws is a fault, logged
// here, and the event loop and the rest of the slot go on.
template<typename Function>
void guarded(const char* what, Function&& function)
{
    try {
        function();
    } catch (const std::exception& error) {
        processLogger().fault("{} threw: {}", what, error.what());
    } catch (...) {
        processLogger().fault("{} threw a non-standard exception", what);
    }
}

// A terminal hands its last output on through buffers of its own that FIONREAD does not count
// (a read flushes them); the kernel holds at most 64 KiB there, plus 4 KiB ready to read.
constexpr std::size_t terminalDrainLimit = 128 * 1024;

// Bytes of lines handed to a line stream and not yet taken, past which we stop reading the
// child's pipe: the child then blocks on a full pipe instead of growing our memory.
constexpr std::size_t lineQueueLimit = 1024 * 1024;

// Writing into the pipe of a child that has gone must be an EPIPE we can handle, not a
// signal that ends the whole application. Children get the default back (ChildStart).
void ignoreBrokenPipeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current { };
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

// /dev/null opened once for reading and once for writing, for every child whose stream goes
// nowhere: the child only duplicates it, where an open of its own would be a path lookup on
// the way to exec, which the parent waits for. The device keeps no position, so children
// sharing one open file lose nothing. -1 when it cannot be opened; children then open it.
int nullDevice(bool forReading)
{
    static const int reading = ::open("/dev/null", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    static const int writing = ::open("/dev/null", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return forReading ? reading : writing;
}

struct Pipe {
    std::array<UniqueFd, 2> ends;

    static Pipe make()
    {
        std::array<int, 2> fds { -1, -1 };
        if (::pipe2(fds.data(), O_CLOEXEC) != 0)
            throw ProcessError::launchFailed("cannot create a pipe: " + errorText(errno));
        Pipe pipe;
        pipe.ends[0].reset(fds[0]);
        pipe.ends[1].reset(fds[1]);
        return pipe;
    }
    int fd(int end) const { return ends[end].get(); }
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
    struct stat info { };
    int error = 0;
    if (::stat(directory.c_str(), &info) != 0)
        error = errno;
    else if (!S_ISDIR(info.st_mode))
        error = ENOTDIR;
    else if (::access(directory.c_str(), X_OK) != 0)
        error = errno;
    if (error != 0)
        throw ProcessError::launchFailed("working directory " + directory.string(), error);
}

} // namespace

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
        UniqueFd fd;
        bool terminal = false; // EIO from a terminal's master means its other side is gone
        std::unique_ptr<QSocketNotifier> notifier;
        Output mode = Output::Collect;
        std::size_t limit = defaultOutputLimit;
        std::string collected;
        std::optional<LineSplitter> lines;
        std::optional<AsyncStream<std::string>> stream; // until the consumer takes it
        std::optional<AsyncStream<std::string>::Continuation> sink;
        std::size_t queuedLineBytes = 0; // handed to the stream, not yet taken
        bool paused = false; // waiting for the consumer to take lines
        std::optional<LineSplitter> observedLines;
        std::function<void(std::string_view)> observer;
    };

    QThread* thread = QThread::currentThread();
    pid_t pid = -1;
    UniqueFd pidfd;
    // The child leads a process group of its own (the default; a pseudo-terminal's child leads
    // a session, which is one too).
    bool signalsGroup = true;
    std::unique_ptr<QSocketNotifier> exitNotifier;
    Channel output;
    Channel error;
    UniqueFd inputFd;
    std::unique_ptr<QSocketNotifier> inputNotifier;
    std::string pendingInput;
    std::size_t inputLimit = defaultInputLimit;
    bool closeInputWhenWritten = false;
    // The child was told to end (a stop, terminate(), kill(), an overflow, its owner gone): its
    // whole process group goes with it.
    bool stopping = false;
    std::optional<ExitStatus> status;
    std::optional<ProcessError> failure;
    Event finished;
    // Made when the child is first asked to end: most children end on their own.
    std::unique_ptr<QTimer> killTimer;
    std::chrono::milliseconds grace = defaultTerminationGrace;
    // Set when the owner goes while the child still runs: the killed child is reaped later.
    std::shared_ptr<Impl> keepAliveUntilReaped;
    // While a child that holds the local service's address runs (holdsServiceAddress).
    std::unique_ptr<ProvenService::LossWatch> serviceLoss;

    ~Impl()
    {
        closeChannel(output);
        closeChannel(error);
        closeInput();
        if (pidfd && !status) {
            // Only reached when no event loop ran after the owner went: reap here.
            signalGroup(SIGKILL);
            int raw = 0;
            ::waitpid(pid, &raw, 0);
        }
    }

    void assertThread() const
    {
        Q_ASSERT_X(QThread::currentThread() == thread, "Process", "used from a thread other than the one that started it");
    }

    bool isRunning() const { return !status.has_value(); }

    // The child leads its own process group (see start()), so helpers it started go too.
    // Until we reap the child its pid cannot be reused, so neither can the group's id.
    void signalGroup(int signal)
    {
        if (!pidfd || status)
            return;
        if (signalsGroup)
            ::kill(-pid, signal);
        pidfdSendSignal(pidfd.get(), signal);
    }

    void sendSignal(int signal)
    {
        stopping = true;
        signalGroup(signal);
    }

    void terminate(std::chrono::milliseconds gracePeriod)
    {
        if (status)
            return;
        sendSignal(SIGTERM);
        if (!killTimer) {
            killTimer = std::make_unique<QTimer>();
            killTimer->setSingleShot(true);
            QObject::connect(killTimer.get(), &QTimer::timeout, killTimer.get(), [this] { sendSignal(SIGKILL); });
        }
        if (!killTimer->isActive())
            killTimer->start(gracePeriod);
    }

    void fail(ProcessError error)
    {
        if (!failure)
            failure = std::move(error);
        sendSignal(SIGKILL);
    }

    // Whether the child has ended, reaped or not.
    bool childHasEnded() const
    {
        if (!pidfd)
            return true;
        pollfd ready { pidfd.get(), POLLIN, 0 };
        int count;
        do
            count = ::poll(&ready, 1, 0);
        while (count < 0 && errno == EINTR);
        return count > 0;
    }

    void setUpChannel(Channel& channel, std::string name, UniqueFd fd, Output mode, std::size_t limit, LineSplitter::Options lineOptions)
    {
        channel.name = std::move(name);
        channel.fd = std::move(fd);
        channel.mode = mode;
        channel.limit = limit;
        if (mode == Output::Lines) {
            channel.lines.emplace(limit, lineOptions);
            auto [stream, sink] = AsyncStream<std::string>::makeStream();
            channel.stream.emplace(std::move(stream));
            channel.sink.emplace(std::move(sink));
            std::weak_ptr<Impl> weak = weak_from_this();
            Channel* raw = &channel;
            channel.sink->setOnConsumed([weak, raw](const std::string& line) {
                if (auto self = weak.lock())
                    self->lineTaken(*raw, line.size());
            });
            // A consumer that went away takes no more lines: the child must not wait for it.
            channel.sink->setOnTermination([weak, raw](AsyncStream<std::string>::Termination) {
                if (auto self = weak.lock())
                    self->lineTaken(*raw, raw->queuedLineBytes);
            });
        }
        if (channel.observer)
            channel.observedLines.emplace(limit);
        if (!channel.fd)
            return;
        channel.notifier = std::make_unique<QSocketNotifier>(channel.fd.get(), QSocketNotifier::Read);
        QObject::connect(channel.notifier.get(), &QSocketNotifier::activated, channel.notifier.get(), [this, &channel] {
            auto self = shared_from_this(); // a line observer may drop the owner
            guarded("reading a child's output", [&] { readChannel(channel); });
        });
    }

    // Reads what the pipe holds now, while the child runs. Bounded per wake-up so a chatty
    // child cannot starve the event loop; the notifier fires again for the rest. Once the
    // child has ended it leaves the pipe to reap(), which takes only what is there by then.
    void readChannel(Channel& channel)
    {
        std::array<char, 65536> buffer;
        for (int round = 0; round < 16 && channel.fd && !channel.paused; ++round) {
            if (childHasEnded())
                return;
            if (!readOnce(channel, buffer.data(), buffer.size()))
                return;
        }
    }

    // After the child has ended: what it wrote is in the pipe now. A grandchild still holding
    // the pipe may write forever; that is not ours to wait for, so read what is buffered and
    // close.
    void drainChannel(Channel& channel)
    {
        std::array<char, 65536> buffer;
        std::size_t remaining = terminalDrainLimit;
        if (!channel.terminal) {
            int available = 0;
            if (channel.fd && ::ioctl(channel.fd.get(), FIONREAD, &available) != 0)
                available = 0;
            remaining = static_cast<std::size_t>(std::max(available, 0));
        }
        while (remaining > 0 && channel.fd) {
            auto count = readOnce(channel, buffer.data(), std::min(remaining, buffer.size()));
            if (count == 0)
                break;
            remaining -= std::min(remaining, count);
        }
        if (channel.fd)
            endChannel(channel);
    }

    // One read; the number of bytes taken, 0 when nothing was (the channel is ended when the
    // pipe reached its end or failed).
    std::size_t readOnce(Channel& channel, char* buffer, std::size_t size)
    {
        for (;;) {
            auto count = ::read(channel.fd.get(), buffer, size);
            if (count > 0) {
                consume(channel, std::string_view(buffer, static_cast<std::size_t>(count)));
                return static_cast<std::size_t>(count);
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EAGAIN)
                return 0;
            if (count < 0 && !(errno == EIO && channel.terminal))
                fail(ProcessError::streamFailed("reading " + channel.name + " failed: " + errorText(errno)));
            endChannel(channel);
            return 0;
        }
    }

    void observe(Channel& channel, std::string line)
    {
        guarded("a standard error line observer", [&] { channel.observer(line); });
    }

    void deliver(Channel& channel, std::string line)
    {
        auto size = line.size() + 1; // an empty line still costs its place in the queue
        if (channel.sink->yield(std::move(line)) == AsyncStream<std::string>::YieldResult::Terminated) {
            // The consumer went away: nothing waits for lines any more, so never hold the child up.
            channel.queuedLineBytes = 0;
            return;
        }
        channel.queuedLineBytes += size;
        if (channel.queuedLineBytes >= lineQueueLimit && !channel.paused && channel.notifier) {
            channel.paused = true;
            channel.notifier->setEnabled(false);
        }
    }

    void lineTaken(Channel& channel, std::size_t lineSize)
    {
        channel.queuedLineBytes -= std::min(channel.queuedLineBytes, lineSize + 1);
        if (channel.paused && channel.queuedLineBytes <= lineQueueLimit / 2) {
            channel.paused = false;
            if (channel.notifier)
                channel.notifier->setEnabled(true);
        }
    }

    void consume(Channel& channel, std::string_view bytes)
    {
        if (channel.observedLines)
            channel.observedLines->append(bytes, [&](std::string line) { observe(channel, std::move(line)); });
        switch (channel.mode) {
        case Output::Collect:
            if (channel.collected.size() + bytes.size() > channel.limit) {
                overflow(channel);
                return;
            }
            channel.collected.append(bytes);
            break;
        case Output::CollectHead:
            channel.collected.append(bytes.substr(0, channel.limit - std::min(channel.limit, channel.collected.size())));
            break;
        case Output::Lines:
            if (!channel.lines->append(bytes, [&](std::string line) { deliver(channel, std::move(line)); }))
                overflow(channel);
            break;
        case Output::Discard: break;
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
            channel.observedLines->finish([&](std::string line) { observe(channel, std::move(line)); });
        if (channel.lines && !channel.lines->finish([&](std::string line) { deliver(channel, std::move(line)); })) {
            overflow(channel);
            return;
        }
        closeChannel(channel);
    }

    void closeChannel(Channel& channel)
    {
        channel.notifier.reset();
        channel.fd.reset();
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
        while (inputFd && !pendingInput.empty()) {
            auto count = ::write(inputFd.get(), pendingInput.data(), pendingInput.size());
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
        inputFd.reset();
        pendingInput.clear();
    }

    void reap()
    {
        // Told to end: whatever else runs in its group goes now, while the unreaped child still
        // keeps the group's id from being reused.
        if (stopping && signalsGroup)
            ::kill(-pid, SIGKILL);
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
        pidfd.reset();
        serviceLoss.reset();
        if (killTimer)
            killTimer->stop();
        drainChannel(output);
        drainChannel(error);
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

    // Without an environment of its own the child gets ours as it stands, handed to exec as is:
    // copying it into a map and back was the largest part of our own work for a start.
    const Environment* environment = configuration.environment ? &*configuration.environment : nullptr;
    std::optional<std::string> searchPath;
    if (environment) {
        searchPath = environment->value("PATH");
    } else if (const char* inherited = ::getenv("PATH")) {
        searchPath = inherited;
    }
    const auto& program = configuration.arguments.front();
    // A relative path with "/" is run from the child's working directory, so look for it there.
    auto lookupName = program;
    if (program.find('/') != std::string::npos && program.front() != '/' && configuration.workingDirectory)
        lookupName = (*configuration.workingDirectory / program).string();
    // A full path is handed to exec as it is: what exec finds wrong with it (missing, a
    // folder, not ours to run) is the error the start throws, as the lookup would have told.
    std::filesystem::path executable = lookupName;
    if (lookupName.front() != '/') {
        auto lookup = findProgram(lookupName, searchPath);
        if (!lookup.path)
            throw ProcessError::launchFailed(program, lookup.error);
        // Found from where we are; the child enters its working directory before exec, where a
        // relative path would name another file or none.
        std::error_code absoluteError;
        executable = std::filesystem::absolute(*lookup.path, absoluteError);
        if (absoluteError)
            throw ProcessError::launchFailed(program + ": " + absoluteError.message());
    }
    if (configuration.workingDirectory)
        checkWorkingDirectory(*configuration.workingDirectory);

    ignoreBrokenPipeSignal();

    ChildStart child;
    Pipe input, output, error;
    // Held until the child has its own copy; it is never inherited by anything else.
    UniqueFd inputFile;
    if (configuration.standardInput == Stdin::File) {
        if (!configuration.standardInputFile || configuration.pseudoTerminal)
            throw ProcessError::launchFailed(program + ": standard input from a file needs the file, and no terminal");
        inputFile.reset(::open(configuration.standardInputFile->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!inputFile)
            throw ProcessError::launchFailed(program + ": cannot read " + configuration.standardInputFile->string() + ": " + errorText(errno));
    }
    std::array<char, 128> terminalName {};
    if (configuration.pseudoTerminal) {
        int terminalFd = -1; // our side of the pseudo-terminal
        int childSide = -1;
        struct winsize size { };
        size.ws_col = configuration.pseudoTerminal->columns;
        size.ws_row = configuration.pseudoTerminal->rows;
        if (::openpty(&terminalFd, &childSide, nullptr, nullptr, &size) != 0)
            throw ProcessError::launchFailed("cannot open a pseudo-terminal: " + errorText(errno));
        int nameError = ::ttyname_r(childSide, terminalName.data(), terminalName.size());
        ::close(childSide);
        ::fcntl(terminalFd, F_SETFD, FD_CLOEXEC);
        output.ends[0].reset(terminalFd); // closed with the pipes should the launch fail
        if (nameError != 0)
            throw ProcessError::launchFailed("cannot name the pseudo-terminal: " + errorText(nameError));
        // Opened anew after setsid() so that it becomes the child's controlling terminal. As a
        // session leader the child also leads a process group of its own, as below.
        child.terminal = terminalName.data();
        child.group = ChildStart::Group::Session;
        if (configuration.standardInput == Stdin::Pipe) {
            input.ends[1].reset(::fcntl(terminalFd, F_DUPFD_CLOEXEC, 0));
            if (!input.ends[1])
                throw ProcessError::launchFailed("cannot open a pseudo-terminal: " + errorText(errno));
        }
    } else {
        auto connect = [&](Pipe& pipe, int childFd, bool childReads, bool wanted) {
            if (!wanted) {
                child.streams[childFd] = nullDevice(childReads); // or opened by the child
                return;
            }
            pipe = Pipe::make();
            child.streams[childFd] = pipe.fd(childReads ? 0 : 1);
        };
        if (inputFile)
            child.streams[STDIN_FILENO] = inputFile.get();
        else
            connect(input, STDIN_FILENO, true, configuration.standardInput == Stdin::Pipe);
        connect(output, STDOUT_FILENO, false, configuration.standardOutput != Output::Discard);
        connect(error, STDERR_FILENO, false, configuration.standardError != Output::Discard || configuration.standardErrorLineObserver);
        // A process group of its own, so that stopping it reaches whatever it started (git's
        // remote helpers, a shell's pipeline) and not us.
        child.group = configuration.ownProcessGroup ? ChildStart::Group::Own : ChildStart::Group::Ours;
    }
    if (configuration.workingDirectory)
        child.workingDirectory = configuration.workingDirectory->c_str();

    // The configuration is ours: exec reads the arguments where they are.
    auto argvPointers = pointers(configuration.arguments);
    std::vector<std::string> envEntries;
    std::vector<char*> envPointers;
    if (environment) {
        envEntries = environment->entries();
        envPointers = pointers(envEntries);
    }
    child.program = executable.c_str();
    child.arguments = argvPointers.data();
    child.environment = environment ? envPointers.data() : environ;
    int startError = 0;
    auto started = child.start(startError);
    if (startError != 0)
        throw ProcessError::launchFailed(program, startError);

    auto impl = std::make_shared<Impl>();
    impl->pid = started.pid;
    impl->pidfd = std::move(started.pidfd);
    // A pseudo-terminal's child leads a new session, which is a group of its own already.
    impl->signalsGroup = child.group != ChildStart::Group::Ours;
    impl->grace = configuration.terminationGrace;
    // The group ends with this program too, however it ends.
    if (auto* watchdog = impl->signalsGroup ? ChildGroupWatchdog::ofThisProgram() : nullptr)
        watchdog->watch(impl->pid, impl->pidfd.get());
    if (configuration.holdsServiceAddress) {
        std::weak_ptr<Impl> weak = impl;
        impl->serviceLoss = std::make_unique<ProvenService::LossWatch>([weak] {
            if (auto self = weak.lock(); self && !self->status)
                self->sendSignal(SIGKILL);
        });
    }
    // Watched ahead of the pipes: the event loop hands out a wake-up's notifiers in the order
    // they were made, so a child that has ended is reaped first, which drains its pipes, and
    // their notifiers, gone by then, are not called for the end of output as well.
    Impl* raw = impl.get();
    impl->exitNotifier = std::make_unique<QSocketNotifier>(impl->pidfd.get(), QSocketNotifier::Read);
    QObject::connect(impl->exitNotifier.get(), &QSocketNotifier::activated, impl->exitNotifier.get(), [raw] {
        auto self = raw->shared_from_this(); // a line observer may drop the owner
        guarded("reaping a child", [raw] { raw->reap(); });
    });

    // Our ends are fresh pipes (or the terminal, opened read-write): no status flag to keep.
    auto parentEnd = [](Pipe& pipe, int end) {
        UniqueFd fd = std::move(pipe.ends[end]);
        if (fd)
            ::fcntl(fd.get(), F_SETFL, O_NONBLOCK);
        return fd;
    };
    impl->error.observer = std::move(configuration.standardErrorLineObserver);
    impl->output.terminal = configuration.pseudoTerminal.has_value();
    impl->setUpChannel(impl->output, "standard output", parentEnd(output, 0), configuration.standardOutput,
        configuration.standardOutputLimit, configuration.lineOptions);
    impl->setUpChannel(impl->error, "standard error", parentEnd(error, 0), configuration.standardError,
        configuration.standardErrorLimit, configuration.lineOptions);
    impl->inputFd = parentEnd(input, 1);
    impl->inputLimit = configuration.standardInputLimit;
    if (impl->inputFd) {
        impl->inputNotifier = std::make_unique<QSocketNotifier>(impl->inputFd.get(), QSocketNotifier::Write);
        impl->inputNotifier->setEnabled(false);
        QObject::connect(impl->inputNotifier.get(), &QSocketNotifier::activated, impl->inputNotifier.get(),
            [raw] { guarded("writing a child's input", [raw] { raw->writeInput(); }); });
    }

    return std::unique_ptr<Process>(new Process(std::move(impl)));
}

Process::~Process()
{
    if (m_impl)
        m_impl->assertThread();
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
    m_impl->assertThread();
    return m_impl->isRunning();
}

void Process::writeStandardInput(std::string_view bytes)
{
    m_impl->assertThread();
    if (!m_impl->inputFd)
        return;
    if (m_impl->pendingInput.size() + bytes.size() > m_impl->inputLimit)
        throw ProcessError::inputLimitExceeded(m_impl->inputLimit);
    m_impl->pendingInput.append(bytes);
    m_impl->writeInput();
}

void Process::closeStandardInput()
{
    m_impl->assertThread();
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
    } catch (const std::exception& error) {
        if (!isCancellation(error))
            throw;
        stopped = true;
    }
    if (stopped) {
        impl->terminate(impl->grace);
        co_await impl->finished.wait();
        throw CancelledError();
    }
    if (impl->failure)
        throw *impl->failure;
    // A copy: every waiter gets the same status.
    const Process::ExitStatus status = *impl->status;
    co_return status;
}

} // namespace

AsyncStream<std::string> Process::standardOutputLines()
{
    m_impl->assertThread();
    return takeStream(m_impl->output.stream, "standard output");
}

AsyncStream<std::string> Process::standardErrorLines()
{
    m_impl->assertThread();
    return takeStream(m_impl->error.stream, "standard error");
}

Task<Process::ExitStatus> Process::wait(std::stop_token stop)
{
    m_impl->assertThread();
    return waitFor(m_impl, std::move(stop));
}

Task<Process::Result> Process::result(std::stop_token stop)
{
    m_impl->assertThread();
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

Process::Result Process::runBlocking(
    Configuration configuration, std::optional<std::string> standardInput, std::optional<std::chrono::milliseconds> timeLimit)
{
    if (configuration.standardInput == Stdin::Pipe || configuration.standardOutput == Output::Lines
        || configuration.standardError == Output::Lines)
        throw std::logic_error("a blocking run takes no input and hands out no line streams");
    if (standardInput)
        configuration.standardInput = Stdin::Pipe;
    const auto process = start(std::move(configuration));
    Impl& impl = *process->m_impl;
    if (standardInput) {
        // Written here as the child reads, whatever the queue's cap: the caller holds it all already.
        impl.pendingInput = std::move(*standardInput);
        impl.closeInputWhenWritten = true;
        impl.writeInput();
    }
    using SteadyClock = std::chrono::steady_clock;
    // A plain time and a flag rather than an optional time: g++ takes the optional's value for
    // one that may be read uninitialised once this loop is inlined, and warns in Release.
    const bool hasDeadline = timeLimit.has_value();
    const SteadyClock::time_point deadline = SteadyClock::now() + timeLimit.value_or(std::chrono::milliseconds(0));
    bool timedOut = false;
    // The same reads, writes and reaping as the event loop's notifiers do, driven by poll() here.
    while (impl.isRunning()) {
        std::array<pollfd, 4> ready {};
        std::array<Impl::Channel*, 4> channels {};
        nfds_t count = 0;
        ready[count++] = { impl.pidfd.get(), POLLIN, 0 };
        const bool writing = impl.inputFd && !impl.pendingInput.empty();
        if (writing)
            ready[count++] = { impl.inputFd.get(), POLLOUT, 0 };
        const nfds_t firstChannel = count;
        for (Impl::Channel* channel : { &impl.output, &impl.error }) {
            if (channel->fd) {
                channels[count] = channel;
                ready[count++] = { channel->fd.get(), POLLIN, 0 };
            }
        }
        int timeout = -1;
        if (hasDeadline && !timedOut) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
        }
        const int got = ::poll(ready.data(), count, timeout);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // The owner going kills and reaps the child.
            throw ProcessError::streamFailed("cannot wait for the child: " + errorText(errno));
        }
        if (got == 0 && hasDeadline && !timedOut && SteadyClock::now() >= deadline) {
            timedOut = true;
            impl.sendSignal(SIGKILL);
            continue;
        }
        if (writing && ready[1].revents != 0)
            impl.writeInput();
        for (nfds_t index = firstChannel; index < count; ++index)
            if (ready[index].revents != 0 && channels[index]->fd)
                impl.readChannel(*channels[index]);
        if (ready[0].revents != 0)
            impl.reap();
    }
    if (timedOut)
        throw TimeoutError();
    if (impl.failure)
        throw *impl.failure;
    return Result { *impl.status, impl.output.collected, impl.error.collected };
}

void Process::terminate()
{
    m_impl->assertThread();
    m_impl->terminate(m_impl->grace);
}

void Process::kill()
{
    m_impl->assertThread();
    m_impl->sendSignal(SIGKILL);
}

} // namespace vorlix
