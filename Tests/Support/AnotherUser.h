#pragma once

#include "Support/AwaitTask.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vorlix::test {

// Connects to a loopback port as the user "nobody", from a child process, and sends `request`:
// 0 when the server closed the connection without sending a byte, 1 when it answered, 2 when no
// connection was made. Needs root. A server on this thread answers while the child waits.
inline int requestAsAnotherUser(std::uint16_t port, const std::string& request, bool overIPv6 = false)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        const int connection = ::socket(overIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        sockaddr_in v4 {};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in6 v6 {};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        v6.sin6_addr = in6addr_loopback;
        const int connected = overIPv6 ? ::connect(connection, reinterpret_cast<sockaddr*>(&v6), sizeof(v6))
                                       : ::connect(connection, reinterpret_cast<sockaddr*>(&v4), sizeof(v4));
        if (connected != 0)
            ::_exit(2);
        [[maybe_unused]] const auto sent = ::send(connection, request.data(), request.size(), MSG_NOSIGNAL);
        pollfd ready { connection, POLLIN, 0 };
        if (::poll(&ready, 1, 10000) != 1)
            ::_exit(4);
        char byte = 0;
        ::_exit(::recv(connection, &byte, 1, 0) > 0 ? 1 : 0);
    }
    int status = -1;
    spinUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(20));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What another user can leave at a name in a folder everyone may write into (the shared
// temporary folder): a folder of theirs, a link of theirs pointing elsewhere, or a file.
enum class AnotherUsersEntry { folder, link, file };

// Makes the entry as the user "nobody", from a child process, as that user would: true when it
// was made. Needs root, and a parent folder that user may write into (mode 1777, as /tmp is,
// on a path it may walk).
inline bool makeAsAnotherUser(const std::filesystem::path& path, AnotherUsersEntry entry, const std::filesystem::path& linkTarget = "/")
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        int made = -1;
        switch (entry) {
        case AnotherUsersEntry::folder: made = ::mkdir(path.c_str(), 0777); break;
        case AnotherUsersEntry::link: made = ::symlink(linkTarget.c_str(), path.c_str()); break;
        case AnotherUsersEntry::file: made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666); break;
        }
        ::_exit(made < 0 ? 1 : 0);
    }
    int status = -1;
    spinUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(20));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace vorlix::test
