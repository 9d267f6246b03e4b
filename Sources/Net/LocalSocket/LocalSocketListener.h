#pragma once

#include "Base/Files/UniqueFd.h"

#include <filesystem>
#include <functional>
#include <memory>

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

    // Stops listening; the socket file stays. Connections already handed out are not touched.
    ~LocalSocketListener();
    LocalSocketListener(const LocalSocketListener&) = delete;
    LocalSocketListener& operator=(const LocalSocketListener&) = delete;

private:
    LocalSocketListener(UniqueFd socket, ConnectionHandler onConnection);
    void acceptPending();

    UniqueFd m_socket;
    ConnectionHandler m_onConnection;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace vorlix
