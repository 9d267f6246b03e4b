/*
 * Carries the control channel between a simulated device's process and its clients, over a local
 * socket that keeps packet boundaries. Sending goes through sendPacket, which applies the size
 * limit and attaches a descriptor if there is one; receiving waits in poll and takes one whole
 * packet. Connection builds on these: open retries until the process listens and, if asked to,
 * exchanges a greeting before anything else is sent. startDetached is the step before that,
 * launching the program whose socket open then looks for.
 */
#include "StandIns/SimRuntime/RuntimeControl.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Files/UniqueFd.h"
#include "Base/Process/ProcessError.h"
#include "Base/Process/UnsupervisedChild.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vorlix::standin::runtimecontrol {

namespace fs = std::filesystem;

// Creates the folders as a side effect, so merely asking for the socket's path, as
// Connection::open does, leaves them in place.
fs::path controlFolder(const UUID& udid)
{
    // The user's runtime folder, never a fixed name in the shared temporary folder, which
    // another user could make first and so keep every device from starting.
    const fs::path base = AppPaths::runtime() / "vorlix-sim";
    // The parent comes first, so that it too is made by PrivateDirectory and not as a by-product
    // of the inner folder.
    PrivateDirectory::create(base);
    const fs::path folder = base / udid.uuidString();
    PrivateDirectory::create(folder);
    return folder;
}

fs::path socketPath(const UUID& udid)
{
    return controlFolder(udid) / "control";
}

namespace {

// One packet's parts for sendmsg and recvmsg: the bytes and room for one descriptor.
struct Packet {
    // The header points into this same object, so a Packet must stay where it was built: a copy's
    // header would still refer to the original. The bytes are borrowed and must outlive it.
    Packet(char* bytes, std::size_t size) : part { bytes, size }
    {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
    }
    void withRoomForDescriptor()
    {
        header.msg_control = control.data();
        header.msg_controllen = control.size();
    }

    iovec part;
    // Aligned for cmsghdr, because the CMSG macros read it through that type, and zeroed, so that
    // a walk over it finds no rights the kernel did not write.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control {};
    msghdr header {};
};

// Succeeds only if the whole message went out in one packet; a message of exactly 65536 bytes
// still passes, one more byte does not.
bool sendPacket(int fd, std::string_view bytes, std::optional<int> descriptor)
{
    if (bytes.size() > maximumMessageSize)
        return false;
    // The cast is needed because iovec has no const form; sendmsg only reads the bytes.
    Packet packet(const_cast<char*>(bytes.data()), bytes.size());
    if (descriptor) {
        packet.withRoomForDescriptor();
        cmsghdr* rights = CMSG_FIRSTHDR(&packet.header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &*descriptor, sizeof(int));
    }
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE could end
        // the process.
        const ssize_t sent = ::sendmsg(fd, &packet.header, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(bytes.size()))
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        return false;
    }
}

} // namespace

bool send(int fd, const JSON& message)
{
    return sendPacket(fd, message.dump(), std::nullopt);
}

bool sendBytes(int fd, std::span<const std::uint8_t> bytes)
{
    return sendPacket(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), std::nullopt);
}

bool sendWithDescriptor(int fd, const JSON& message, int descriptor)
{
    return sendPacket(fd, message.dump(), descriptor);
}

std::optional<JSON> receive(int fd, std::chrono::milliseconds timeout)
{
    // A descriptor nobody asked for is closed at once.
    UniqueFd unwanted;
    return receiveWithDescriptor(fd, timeout, unwanted);
}

// Interruptions do not lengthen the wait, since each round works out the time left from one
// deadline. A descriptor is handed over even when the message beside it is then refused, so the
// caller's UniqueFd may be filled although nothing is returned.
std::optional<JSON> receiveWithDescriptor(int fd, std::chrono::milliseconds timeout, UniqueFd& descriptor)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Kept at zero or above, because poll takes a negative time-out as waiting without end.
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
            std::chrono::milliseconds(0));
        pollfd entry { fd, POLLIN, 0 };
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        // The extra byte shows an oversized packet: a result of 65537 means the limit was passed.
        std::string buffer(maximumMessageSize + 1, '\0');
        Packet packet(buffer.data(), buffer.size());
        packet.withRoomForDescriptor();
        // MSG_CMSG_CLOEXEC marks a passed descriptor at the moment it arrives, leaving no gap in
        // which a program started by another thread could inherit it.
        const ssize_t got = ::recvmsg(fd, &packet.header, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        // Taken before anything else can fail, so a passed descriptor is never leaked.
        for (cmsghdr* rights = CMSG_FIRSTHDR(&packet.header); rights; rights = CMSG_NXTHDR(&packet.header, rights)) {
            if (rights->cmsg_level == SOL_SOCKET && rights->cmsg_type == SCM_RIGHTS && rights->cmsg_len == CMSG_LEN(sizeof(int))) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(rights), sizeof(int));
                descriptor.reset(passed);
            }
        }
        // MSG_CTRUNC means more control data came than the room for one descriptor could hold, so
        // the message is refused as a whole.
        if (got <= 0 || static_cast<std::size_t>(got) > maximumMessageSize || (packet.header.msg_flags & MSG_CTRUNC))
            return std::nullopt;
        buffer.resize(static_cast<std::size_t>(got));
        return parseMessage(buffer);
    }
}

std::optional<JSON> parseMessage(const std::string& packet)
{
    // Parsing without exceptions yields a discarded value for bad input. Valid JSON that is not an
    // object, such as [1], is refused as well, so callers can look up keys at once.
    auto message = JSON::parse(packet, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return std::nullopt;
    return message;
}

std::optional<std::string> receivePacket(int fd, std::chrono::milliseconds timeout)
{
    pollfd entry { fd, POLLIN, 0 };
    int ready;
    while ((ready = ::poll(&entry, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) { }
    if (ready <= 0)
        return std::nullopt;
    // One byte more than the limit tells an oversized packet, which is cut, from a full one.
    std::string buffer(maximumMessageSize + 1, '\0');
    // MSG_DONTWAIT keeps this from blocking past the time-out if the packet poll announced is no
    // longer there.
    ssize_t got;
    while ((got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) < 0 && errno == EINTR) { }
    if (got <= 0)
        return std::nullopt;
    if (static_cast<std::size_t>(got) > maximumMessageSize)
        return std::string();
    buffer.resize(static_cast<std::size_t>(got));
    return buffer;
}

std::optional<Connection> Connection::open(const UUID& udid, std::chrono::milliseconds timeout, Greeting greeting)
{
    const std::string path = socketPath(udid).string();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, which the copy below includes, so a path that
    // just fills sun_path is already too long.
    if (path.size() >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each attempt takes a new socket; the one that failed to connect is closed at the end of
        // its round.
        UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (!fd)
            return std::nullopt;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            Connection connection(std::move(fd));
            if (greeting == Greeting::none)
                return connection;
            // The greeting gets at least 100 ms, even if connecting used up the time-out, so open
            // can take slightly longer than asked.
            const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                std::chrono::milliseconds(100));
            const auto ready = connection.request(JSON { { "type", "hello" } }, left);
            if (ready && ready->value("type", "") == "ready") {
                connection.m_pid = ready->value("pid", pid_t(0));
                return connection;
            }
            // A process that accepts but does not greet properly ends the attempt; only a failed
            // connect is retried.
            return std::nullopt;
        }
        // Checked after the attempt, so a time-out of zero still tries once.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Takes the next packet as the answer without matching it to the request, so one exchange has to
// finish before the next starts.
std::optional<JSON> Connection::request(const JSON& message, std::chrono::milliseconds timeout) const
{
    if (!send(message))
        return std::nullopt;
    return receive(timeout);
}

bool Connection::waitForHangUp(std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string buffer(maximumMessageSize + 1, '\0');
    for (;;) {
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
            std::chrono::milliseconds(0));
        pollfd entry { m_fd.get(), POLLIN, 0 };
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t got = ::recv(m_fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        // End of stream and a hard error such as a reset both count as hanging up. Otherwise the
        // loop goes on: a packet has been read only to be dropped, or the read was interrupted or
        // found nothing.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
}

void startDetached(const std::vector<std::string>& arguments, const fs::path& outputFile)
{
    if (arguments.empty())
        throw std::invalid_argument("no program to start");
    const UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Appending keeps earlier output, and O_NOFOLLOW refuses a symbolic link in the file's place.
    // The mode 0600 applies only when the file is created.
    const UniqueFd output(::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!input || !output)
        throw std::system_error(errno, std::generic_category(), "cannot execute " + arguments[0]);
    UnsupervisedChild child { .arguments = arguments };
    child.standardInput = input.get();
    child.standardOutput = output.get();
    child.standardError = output.get();
    child.session = UnsupervisedChild::Session::New;
    pid_t first = -1;
    try {
        first = child.spawn();
    } catch (const ProcessError& failure) {
        // Callers see one kind of exception for a failed start, with EINVAL standing in when the
        // failure carries no system error number.
        throw std::system_error(failure.osErrorNumber().value_or(EINVAL), std::generic_category(), "cannot execute " + arguments[0]);
    }
    // The program forks itself away at once; this first process only has to be reaped.
    if (!waitForChild(first).isSuccess())
        throw std::runtime_error("cannot start " + arguments[0]);
}

} // namespace vorlix::standin::runtimecontrol
