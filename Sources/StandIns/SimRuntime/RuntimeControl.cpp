#include "StandIns/SimRuntime/RuntimeControl.h"

#include "Base/Files/PrivateDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vorlix::standin::runtimecontrol {

namespace fs = std::filesystem;

fs::path controlFolder(const UUID& udid)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path base = runtime && *runtime ? fs::path(runtime) / "vorlix-sim"
                                              : fs::temp_directory_path() / ("vorlix-sim-" + std::to_string(::getuid()));
    PrivateDirectory::create(base);
    const fs::path folder = base / udid.uuidString();
    PrivateDirectory::create(folder);
    return folder;
}

fs::path socketPath(const UUID& udid)
{
    return controlFolder(udid) / "control";
}

bool send(int fd, const JSON& message)
{
    const std::string bytes = message.dump();
    if (bytes.size() > maximumMessageSize)
        return false;
    for (;;) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(bytes.size()))
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        return false;
    }
}

std::optional<JSON> receive(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
            std::chrono::milliseconds(0));
        pollfd entry { fd, POLLIN, 0 };
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        std::string buffer(maximumMessageSize + 1, '\0');
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || static_cast<std::size_t>(got) > maximumMessageSize)
            return std::nullopt;
        buffer.resize(static_cast<std::size_t>(got));
        auto message = JSON::parse(buffer, nullptr, false);
        if (message.is_discarded() || !message.is_object())
            return std::nullopt;
        return message;
    }
}

std::optional<Connection> Connection::open(const UUID& udid, std::chrono::milliseconds timeout)
{
    const std::string path = socketPath(udid).string();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (!fd)
            return std::nullopt;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            Connection connection(std::move(fd));
            const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                std::chrono::milliseconds(100));
            const auto ready = connection.request(JSON { { "type", "hello" } }, left);
            if (ready && ready->value("type", "") == "ready")
                return connection;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<JSON> Connection::request(const JSON& message, std::chrono::milliseconds timeout) const
{
    if (!send(message))
        return std::nullopt;
    return receive(timeout);
}

pid_t startDetached(const std::vector<std::string>& arguments, const fs::path& outputFile)
{
    if (arguments.empty())
        throw std::invalid_argument("no program to start");
    // Everything the children use is made before fork: after it, only async-signal-safe calls.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const UniqueFd output(::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    const UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!output || !input)
        throw std::system_error(errno, std::generic_category(), "cannot open the output of " + arguments[0]);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    const UniqueFd readEnd(report[0]);
    UniqueFd writeEnd(report[1]);

    const pid_t middle = ::fork();
    if (middle < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (middle == 0) {
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0) {
            ::dup2(input.get(), STDIN_FILENO);
            ::dup2(output.get(), STDOUT_FILENO);
            ::dup2(output.get(), STDERR_FILENO);
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execv(argv[0], argv.data());
            const int error = errno;
            [[maybe_unused]] const auto ignored = ::write(writeEnd.get(), &error, sizeof(error));
            ::_exit(127);
        }
        [[maybe_unused]] const auto ignored = ::write(writeEnd.get(), &program, sizeof(program));
        ::_exit(program < 0 ? 1 : 0);
    }
    writeEnd.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    pid_t program = -1;
    int execError = 0;
    auto readAll = [&](void* into, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(readEnd.get(), static_cast<char*>(into) + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got == size;
    };
    if (!readAll(&program, sizeof(program)) || program <= 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    // The pipe closes at exec; an error number before that means the program never ran.
    if (readAll(&execError, sizeof(execError)))
        throw std::system_error(execError, std::generic_category(), "cannot execute " + arguments[0]);
    return program;
}

} // namespace vorlix::standin::runtimecontrol
