#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Data.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class QLocalSocket;

namespace vorlix {

// One connected Unix-domain stream socket, read and written from coroutines on the thread
// that made it. Owns the descriptor it adopts.
class LocalSocketChannel {
public:
    // Adopts a connected socket descriptor; the channel closes it.
    explicit LocalSocketChannel(int connectedFD);
    ~LocalSocketChannel();
    LocalSocketChannel(const LocalSocketChannel&) = delete;
    LocalSocketChannel& operator=(const LocalSocketChannel&) = delete;

    // Connects to the socket at `path`. Throws a GenericError with the system's text when
    // nothing can be reached there.
    static std::shared_ptr<LocalSocketChannel> connect(const std::string& path);

    // Connects to the socket at `path`, writes every byte and closes, blocking the calling
    // thread: for a short-lived program that hands one message over and exits. Each write may
    // wait at most `timeout` for room. False when nothing listens there, the listener is
    // another user's program, or a write fails.
    static bool deliver(const std::string& path, const std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The next bytes (at most `maximum`), or nothing at end of stream or on a read error.
    // A stop throws CancelledError.
    static Task<std::optional<std::string>> receive(
        std::shared_ptr<LocalSocketChannel> channel, std::size_t maximum, std::stop_token stop = {});
    // Waits until every byte has been handed to the system. Returns false when the peer went
    // away or the write failed. A stop throws CancelledError.
    static Task<bool> send(std::shared_ptr<LocalSocketChannel> channel, std::string bytes, std::stop_token stop = {});

    void close();
    // The user id of the process at the other end, when the system tells it.
    std::optional<unsigned> peerUserID() const;

private:
    std::unique_ptr<QLocalSocket> m_socket;
    int m_fd = -1;
};

} // namespace vorlix
