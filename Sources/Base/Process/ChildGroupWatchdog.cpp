#include "Base/Process/ChildGroupWatchdog.h"

#include "Base/Logging/Logger.h"
#include "Base/Process/ChildStart.h"
#include "Base/Process/ProcessError.h"
#include "Base/Process/WatchdogProtocol.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace vorlix {

namespace {

const Logger& watchdogLogger()
{
    static const Logger instance("vorlix", "ChildGroupWatchdog");
    return instance;
}

// This program's watchdog, started for the first child it watches.
std::atomic<ChildGroupWatchdog*> programWatchdog { nullptr };
std::atomic<bool> programWatchdogWanted { false };
std::mutex programWatchdogStart;
std::optional<std::filesystem::path> programWatchdogProgram;

} // namespace

ChildGroupWatchdog::ChildGroupWatchdog(const std::filesystem::path& program)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        throw ProcessError::launchFailed(std::string(programName), errno);
    m_channel.reset(ends[0]);
    const UniqueFd theirs(ends[1]);
    m_doorbell.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_doorbell)
        throw ProcessError::launchFailed(std::string(programName), errno);
    std::string path = program.string();
    char* arguments[] = { path.data(), nullptr };
    ChildStart child;
    child.program = path.c_str();
    child.arguments = arguments;
    child.environment = environ;
    // It reads its end of the socket and the doorbell, and says nothing; out of our group and
    // terminal, so that what ends us does not end it first.
    child.streams = { theirs.get(), m_doorbell.get(), ChildStart::nullDevice };
    child.group = ChildStart::Group::Session;
    int error = 0;
    m_pid = child.start(error).pid;
    if (error != 0)
        throw ProcessError::launchFailed(path, error);
}

ChildGroupWatchdog::~ChildGroupWatchdog()
{
    m_channel.reset();
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }
}

bool ChildGroupWatchdog::watch(pid_t leader, int pidfd)
{
    if (m_lost.load(std::memory_order_relaxed))
        return false;
    watchdog::Message message { static_cast<std::int32_t>(leader) };
    iovec data { &message, sizeof message };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] {};
    msghdr header {};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    cmsghdr* part = CMSG_FIRSTHDR(&header);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(part), &pidfd, sizeof(int));
    // One packet, whole or not at all, whichever thread sends it. The watchdog takes them only
    // when its doorbell rings: when the socket is full, it is rung, and the packet waits for room.
    ssize_t sent;
    do
        sent = ::sendmsg(m_channel.get(), &header, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const std::uint64_t ring = 1;
        [[maybe_unused]] const auto rung = ::write(m_doorbell.get(), &ring, sizeof ring);
        do
            sent = ::sendmsg(m_channel.get(), &header, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
    }
    if (sent < 0) {
        lost(errno);
        return false;
    }
    return true;
}

void ChildGroupWatchdog::lost(int error)
{
    if (m_lost.exchange(true))
        return;
    watchdogLogger().error("The watchdog of this program's children is gone ({}): children started from now on may outlive the program",
        std::error_code(error, std::generic_category()).message());
    // Our child: reaped here, as nobody else waits for it.
    int status = 0;
    if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_pid = -1;
}

void ChildGroupWatchdog::watchChildrenOfThisProgram(const std::filesystem::path& program)
{
    const std::lock_guard lock(programWatchdogStart);
    if (programWatchdogWanted.exchange(true))
        return;
    programWatchdogProgram = program;
}

std::filesystem::path ChildGroupWatchdog::besideThisProgram()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / programName;
}

ChildGroupWatchdog* ChildGroupWatchdog::ofThisProgram()
{
    if (auto* watchdog = programWatchdog.load(std::memory_order_acquire))
        return watchdog;
    if (!programWatchdogWanted.load(std::memory_order_acquire))
        return nullptr;
    const std::lock_guard lock(programWatchdogStart);
    if (auto* watchdog = programWatchdog.load(std::memory_order_relaxed))
        return watchdog;
    if (!programWatchdogProgram)
        return nullptr;
    try {
        // Never destroyed: our end closes when the program ends, and only then.
        auto* watchdog = new ChildGroupWatchdog(*programWatchdogProgram);
        programWatchdog.store(watchdog, std::memory_order_release);
        return watchdog;
    } catch (const ProcessError& error) {
        programWatchdogProgram.reset();
        programWatchdogWanted.store(false, std::memory_order_release);
        watchdogLogger().error("The watchdog of this program's children cannot be started ({}): they may outlive the program",
            error.description());
        return nullptr;
    }
}

} // namespace vorlix
