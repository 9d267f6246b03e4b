#include "AI/Agent/AgentProcess.h"

#include "Base/Core/Error.h"

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorlix {

namespace {

// Through syscall(): glibc 2.36 declares its wrappers without C linkage for C++.
int pidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

} // namespace

std::optional<pid_t> AgentRunState::processPID() const
{
    std::lock_guard lock(m_mutex);
    if (!m_pidfd)
        return std::nullopt;
    // A pidfd reads as ready once its process has ended.
    pollfd ready { m_pidfd.get(), POLLIN, 0 };
    int count;
    do
        count = ::poll(&ready, 1, 0);
    while (count < 0 && errno == EINTR);
    if (count != 0)
        return std::nullopt;
    return m_processPID;
}

void AgentRunState::setProcessPID(std::optional<pid_t> pid)
{
    std::lock_guard lock(m_mutex);
    m_processPID = pid;
    m_pidfd.reset(pid ? pidfdOpen(*pid) : -1);
}

bool AgentRunState::signalProcess(int signal) const
{
    std::lock_guard lock(m_mutex);
    return m_pidfd && pidfdSendSignal(m_pidfd.get(), signal) == 0;
}

bool AgentRunState::isTerminating() const
{
    std::lock_guard lock(m_mutex);
    return m_isTerminating;
}

void AgentRunState::setTerminating(bool terminating)
{
    std::lock_guard lock(m_mutex);
    m_isTerminating = terminating;
}

void StandardErrorTail::appendLine(std::string_view line)
{
    m_buffer.append(line);
    m_buffer.push_back('\n');
    if (m_buffer.size() - m_start <= m_limit)
        return;
    m_cut = true;
    m_start = m_buffer.size() - m_limit;
    // Never start inside a UTF-8 sequence.
    while (m_start < m_buffer.size() && (static_cast<unsigned char>(m_buffer[m_start]) & 0xC0) == 0x80)
        ++m_start;
    // Drop what was cut once it is as large as what is kept, so appending stays amortised linear.
    if (m_start >= m_limit) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
}

std::string StandardErrorTail::text() const
{
    std::string_view kept(m_buffer);
    kept.remove_prefix(m_start);
    if (!m_cut)
        return std::string(kept);
    return std::string(cutMarker) + std::string(kept);
}

namespace {

// The process is owned by runAgentProcess's frame, which awaits every stream task before it
// lets go of it, so the operations may hold a plain pointer.
SharedAgent::ProcessStreamOperations streamOperations(Process* process, AgentProcessRun& run)
{
    std::shared_ptr<AsyncStream<std::string>> input;
    if (run.input)
        input = std::make_shared<AsyncStream<std::string>>(std::move(*run.input));
    auto onOutputLine = std::move(run.onOutputLine);
    return {
        .writeInput = [process, input](std::stop_token stop) -> Task<> {
            while (input) {
                auto message = co_await input->next(stop);
                if (!message)
                    break;
                process->writeStandardInput(*message);
            }
            process->closeStandardInput();
        },
        .readOutput = [process, onOutputLine](std::stop_token stop) -> Task<> {
            auto lines = process->standardOutputLines();
            while (auto line = co_await lines.next(stop)) {
                if (onOutputLine)
                    onOutputLine(std::move(*line));
            }
        },
        .collectError = [process](std::stop_token stop) -> Task<std::string> {
            StandardErrorTail tail;
            auto lines = process->standardErrorLines();
            while (auto line = co_await lines.next(stop))
                tail.appendLine(*line);
            co_return tail.text();
        },
        .finishInput = run.finishInput ? std::move(run.finishInput) : [] {},
    };
}

} // namespace

Task<> runAgentProcess(AgentProcessRun run, std::shared_ptr<AgentRunState> state, std::stop_token stop)
{
    Process::Configuration configuration = std::move(run.configuration);
    configuration.standardInput = Process::Stdin::Pipe;
    configuration.standardOutput = Process::Output::Lines;
    configuration.standardError = Process::Output::Lines;

    std::unique_ptr<Process> process;
    std::exception_ptr failure;
    try {
        process = Process::start(std::move(configuration));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        state->setProcessPID(std::nullopt);
        if (auto error = SharedAgent::outcomeOfFailedRun(failure))
            throw *error;
        co_return;
    }

    state->setProcessPID(process->pid());
    std::string stderrText;
    std::optional<Process::ExitStatus> status;
    try {
        stderrText = co_await SharedAgent::runProcessStreams(streamOperations(process.get(), run), stop);
        status = co_await process->wait(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    state->setProcessPID(std::nullopt);

    if (failure) {
        // A stop or a failed stream leaves no child behind. A stopped agent is asked first and
        // killed only after the grace period: it saves its conversation as it ends (Claude Code
        // writes the turn's user message late), and the next turn resumes from what it saved.
        if (process->isRunning()) {
            if (isCancellation(failure))
                process->terminate();
            else
                process->kill();
            try {
                co_await process->wait();
            } catch (...) { }
        }
        if (auto error = SharedAgent::outcomeOfFailedRun(failure))
            throw *error;
        co_return;
    }
    SharedAgent::applyRunOutcome(*status, stderrText, state->isTerminating());
}

} // namespace vorlix
