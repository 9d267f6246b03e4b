#pragma once

#include "Base/Core/UUID.h"
#include "Base/Files/UniqueFd.h"
#include "Base/JSON/JSONCodec.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorlix::standin {

// The control channel of a simulated-device process: a SOCK_SEQPACKET socket in a private
// folder under the user's runtime folder, one JSON message per packet.
namespace runtimecontrol {

constexpr std::size_t maximumMessageSize = 64 * 1024;
constexpr std::string_view programName = "vorlix-simruntime";
constexpr std::string_view version = "1";
// How long a running process may take to answer one message.
constexpr std::chrono::seconds answerTimeout { 5 };

// "vorlix-sim/<UDID>" in the user's runtime folder (AppPaths::runtime: $XDG_RUNTIME_DIR, else
// one under the user's own cache folder); made 0700 from the start, with its parent.
std::filesystem::path controlFolder(const UUID& udid);
std::filesystem::path socketPath(const UUID& udid);

// Sends one message; false when the peer is gone or the message is too large.
bool send(int fd, const JSON& message);
// One packet of bytes as they are (the binary HID messages), same limits.
bool sendBytes(int fd, std::span<const std::uint8_t> bytes);
// The next packet as it came, waiting at most `timeout`; nothing on time-out or end, and an
// empty packet for one over the limit, whose bytes are gone.
std::optional<std::string> receivePacket(int fd, std::chrono::milliseconds timeout);
// A packet's JSON message; nothing for garbage.
std::optional<JSON> parseMessage(const std::string& packet);
// The next message, waiting at most `timeout`; nothing on time-out, end or garbage.
std::optional<JSON> receive(int fd, std::chrono::milliseconds timeout);
// One message with a descriptor passed beside it (SCM_RIGHTS): how a launched app's console
// reaches the tool that asked for it, without a path anyone else could open.
bool sendWithDescriptor(int fd, const JSON& message, int descriptor);
// receive(), keeping the descriptor that came with the message, if any.
std::optional<JSON> receiveWithDescriptor(int fd, std::chrono::milliseconds timeout, UniqueFd& descriptor);

// A connection to a running device's process, greeted ("hello" answered by "ready") unless
// the caller only has one thing to say.
class Connection {
public:
    enum class Greeting { hello, none };
    // Retries until `timeout` while the process is still starting.
    static std::optional<Connection> open(const UUID& udid, std::chrono::milliseconds timeout, Greeting greeting = Greeting::hello);

    bool send(const JSON& message) const { return runtimecontrol::send(m_fd.get(), message); }
    bool sendBytes(std::span<const std::uint8_t> bytes) const { return runtimecontrol::sendBytes(m_fd.get(), bytes); }
    std::optional<JSON> receive(std::chrono::milliseconds timeout) const { return runtimecontrol::receive(m_fd.get(), timeout); }
    // Sends and waits for the answer.
    std::optional<JSON> request(const JSON& message, std::chrono::milliseconds timeout) const;
    // Waits until the process hangs up, at most `timeout` (false then); messages meanwhile are
    // dropped. A process that was told to shut down hangs up once it has let go of its device.
    bool waitForHangUp(std::chrono::milliseconds timeout) const;
    // The process's own pid, as its greeting gave it (0 without one).
    pid_t pid() const { return m_pid; }
    // For a reader that waits on several things at once.
    int descriptor() const { return m_fd.get(); }

private:
    explicit Connection(UniqueFd fd) : m_fd(std::move(fd)) { }
    UniqueFd m_fd;
    pid_t m_pid = 0;
};

// Starts a program that outlives its starter, as a simulator outlives the tool that booted it:
// its own session, no descriptor of ours but its output file. The program (started with
// "--detach") forks itself away and its first process ends at once, so nothing of ours is left
// to reap; its pid comes with its greeting. Throws when it cannot be executed.
void startDetached(const std::vector<std::string>& arguments, const std::filesystem::path& outputFile);

} // namespace runtimecontrol

} // namespace vorlix::standin
