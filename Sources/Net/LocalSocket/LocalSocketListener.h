#pragma once

#include "Base/Files/UniqueFd.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

class QSocketNotifier;

namespace vorlix {

class LocalSocketChannel;

// A listening Unix-domain stream socket driven by the event loop of the thread that made it.
// Every connection from a process of this user is handed to the handler as a channel; one from
// any other user is closed before a byte is read.
class LocalSocketListener {
public:
    // Runs on the listener's thread for each accepted connection. It may not destroy the
    // listener.
    using ConnectionHandler = std::function<void(std::shared_ptr<LocalSocketChannel>)>;

    // Binds a new socket file at `path` (0600 from the moment it exists) and listens. The
    // folder and any file already at the path are the caller's business. Throws GenericError
    // with the system's text when the socket cannot be made.
    static std::unique_ptr<LocalSocketListener> listen(const std::filesystem::path& path, ConnectionHandler onConnection);

    // Runs on the listener's thread with the line one connection sent, its newline dropped.
    using LineHandler = std::function<void(std::string line)>;

    // One line per connection, for a peer that hands over a single message and goes: each
    // connection is read up to its first newline, then closed, and the line goes to the
    // handler. A connection that ends before its newline, or whose line passes `maximumLength`
    // bytes, is closed unheard. Reads still running when the listener goes end with it.
    static std::unique_ptr<LocalSocketListener> listenForLines(
        const std::filesystem::path& path, std::size_t maximumLength, LineHandler onLine);

    // Stops listening; the socket file stays. Connections already handed out are not touched,
    // except the line reads of listenForLines, which end.
    ~LocalSocketListener();
    LocalSocketListener(const LocalSocketListener&) = delete;
    LocalSocketListener& operator=(const LocalSocketListener&) = delete;

private:
    LocalSocketListener(UniqueFd socket, ConnectionHandler onConnection);
    void acceptPending();

    UniqueFd m_socket;
    ConnectionHandler m_onConnection;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Ends the line reads that outlive an accept.
    std::stop_source m_lineReads;
};

} // namespace vorlix
