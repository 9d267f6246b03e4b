// vorlix-watchdog: ends the process groups of a program's children when the program ends, however
// it ends. The program starts it with one end of a socket as its standard input and tells it,
// child by child, which groups to watch (Base/Process/WatchdogProtocol.h); when that end closes (the
// program exited, crashed or was killed, even by SIGKILL or the out-of-memory killer, since the
// kernel closes a process's descriptors however it goes), every group still watched is killed,
// and the watchdog ends. It leads a session of its own, so that nothing sent to the program's
// group or terminal reaches it, and it is small, so that memory pressure takes the program
// first. It links nothing but the C and C++ libraries.
#include "Base/Process/WatchdogProtocol.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using vorlix::watchdog::Message;

int sendSignal(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

enum class Received { message, nothingYet, end };

// One message, with the descriptor it carries (-1 for none), if one is queued. The end once the
// program's end has closed and every message it sent has been taken (or the socket failed,
// which leaves nobody to listen to either).
Received receive(Message& message, int& descriptor)
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    for (;;) {
        descriptor = -1;
        iovec data { &message, sizeof message };
        msghdr header {};
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(vorlix::watchdog::channelDescriptor, &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Received::nothingYet;
        if (got <= 0)
            return Received::end;
        for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
            if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS && part->cmsg_len >= CMSG_LEN(sizeof(int)))
                std::memcpy(&descriptor, CMSG_DATA(part), sizeof(int));
        }
        if (got == static_cast<ssize_t>(sizeof message) && message.leader > 0 && descriptor >= 0)
            return Received::message;
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

// Lets go of the children our program has reaped: their numbers are no longer its own. A pidfd
// turns readable when its process ends; one whose process is gone altogether was reaped.
void forgetReaped(std::map<int, int>& watched)
{
    std::vector<pollfd> ends;
    ends.reserve(watched.size());
    for (const auto& [leader, pidfd] : watched)
        ends.push_back({ pidfd, POLLIN, 0 });
    if (ends.empty() || ::poll(ends.data(), ends.size(), 0) <= 0)
        return;
    auto end = ends.begin();
    for (auto entry = watched.begin(); entry != watched.end(); ++end) {
        if (end->revents != 0 && sendSignal(entry->second, 0) != 0) {
            ::close(entry->second);
            entry = watched.erase(entry);
        } else {
            ++entry;
        }
    }
}

} // namespace

int main()
{
    // Woken by the program, it must not take the processor from it, as a woken task may: a
    // batch task is never run ahead of the one that woke it, and keeps its fair share for the
    // work at the program's end.
    const sched_param batch {};
    ::sched_setscheduler(0, SCHED_BATCH, &batch);
    // One pidfd per child the program runs at once: as many as we may hold.
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // Each watched group by the pid of the child that leads it, with that child's pidfd.
    std::map<int, int> watched;
    int doorbell = vorlix::watchdog::doorbellDescriptor;
    for (bool ended = false; !ended;) {
        // Asleep until the doorbell rings or the program's end closes; no message wakes us.
        pollfd ends[2] { { vorlix::watchdog::channelDescriptor, POLLRDHUP, 0 }, { doorbell, POLLIN, 0 } };
        if (::poll(ends, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ended = true;
        }
        if (ends[1].revents & POLLIN) {
            std::uint64_t rings = 0;
            [[maybe_unused]] const auto taken = ::read(doorbell, &rings, sizeof rings);
        }
        // A doorbell that cannot ring is no reason to wake again and again: the end still comes.
        if (ends[1].revents & (POLLERR | POLLHUP | POLLNVAL))
            doorbell = -1;
        Message message {};
        int descriptor = -1;
        for (;;) {
            const Received received = receive(message, descriptor);
            if (received != Received::message) {
                ended = ended || received == Received::end;
                break;
            }
            // A number our program was given again, its earlier child reaped.
            const auto [entry, added] = watched.emplace(message.leader, descriptor);
            if (!added) {
                ::close(entry->second);
                entry->second = descriptor;
            }
        }
        forgetReaped(watched);
    }

    // The program is gone. A group is killed only while the child that leads it is still the
    // one we were given: the pidfd names that very process, which no reuse of its number
    // changes. Once it has been reaped (by our program, or by init after it went) its number
    // may be anyone's, so its group is left alone.
    for (const auto& [leader, pidfd] : watched) {
        if (sendSignal(pidfd, 0) != 0)
            continue;
        ::kill(-leader, SIGKILL);
        // It may have left its group.
        sendSignal(pidfd, SIGKILL);
    }
    return 0;
}
