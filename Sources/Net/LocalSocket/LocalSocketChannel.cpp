/*
 * Carries bytes over a Unix-domain stream socket in two ways. A channel wraps a QLocalSocket, and
 * its coroutines check the socket, suspend until a signal or a stop wakes them, then check again,
 * so a wake-up need not say what happened. deliver() needs no event loop and writes with blocking
 * system calls. m_fd is -1 once the channel is closed or its descriptor was refused.
 */
#include "Net/LocalSocket/LocalSocketChannel.h"

#include "Base/Async/Resumption.h"
#include "Base/Core/Error.h"
#include "Base/Files/UniqueFd.h"

#include <QLocalSocket>
#include <QObject>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace vorlix {

namespace {

enum SocketWake { ChannelActivity = 0, ChannelStopped = 1 };

// Suspends until the socket reports anything (data, a write, an end, an error) or the stop
// is requested; says which.
Task<SocketWake> channelActivity(QLocalSocket* socket, std::stop_token stop)
{
    Resumption wakeup;
    // The connections end with this object when the coroutine finishes, so no wait leaves handlers
    // behind on the socket.
    QObject context;
    auto fire = [wakeup] { wakeup.fire(ChannelActivity); };
    QObject::connect(socket, &QLocalSocket::readyRead, &context, fire);
    QObject::connect(socket, &QLocalSocket::bytesWritten, &context, fire);
    QObject::connect(socket, &QLocalSocket::disconnected, &context, fire);
    QObject::connect(socket, &QLocalSocket::errorOccurred, &context, fire);
    // A stop requested before this line runs the callback at once, so the wait below still ends.
    std::stop_callback onStop(stop, [wakeup] { wakeup.fire(ChannelStopped); });
    const int reason = co_await wakeup;
    co_return reason == ChannelStopped ? ChannelStopped : ChannelActivity;
}

// A blocking socket connected to `path`; throws GenericError with the system's text.
UniqueFd connectedSocket(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The size must stay below that of sun_path so that a zero byte ends the name; a zero inside
    // the path would cut it short and name another file.
    if (path.empty() || path.size() >= sizeof(address.sun_path) || path.find('\0') != std::string::npos)
        throw GenericError(std::error_code(ENAMETOOLONG, std::generic_category()).message() + ": " + path);
    std::memcpy(address.sun_path, path.data(), path.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        throw GenericError(std::error_code(errno, std::generic_category()).message());
    // A local stream connect completes at once or fails at once (no listener, no file).
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw GenericError(std::error_code(errno, std::generic_category()).message());
    return fd;
}

} // namespace

LocalSocketChannel::LocalSocketChannel(int connectedFD) : m_socket(std::make_unique<QLocalSocket>()), m_fd(connectedFD)
{
    // When Qt refuses the descriptor, it is still this channel's to close. The channel then acts
    // as closed: receive() gives nothing and send() gives false.
    if (!m_socket->setSocketDescriptor(connectedFD, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(connectedFD);
        m_fd = -1;
    }
}

LocalSocketChannel::~LocalSocketChannel()
{
    close();
}

std::shared_ptr<LocalSocketChannel> LocalSocketChannel::connect(const std::string& path)
{
    return std::make_shared<LocalSocketChannel>(connectedSocket(path).release());
}

bool LocalSocketChannel::deliver(const std::string& path, const std::string& bytes, std::chrono::milliseconds timeout)
{
    UniqueFd fd;
    try {
        fd = connectedSocket(path);
    } catch (const GenericError&) {
        return false;
    }
    // What is handed over goes to a program of this user's only, whatever stands at the path.
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::geteuid())
        return false;
    // The timeout is split for timeval: 1500 ms gives 1 s and 500000 µs. The system takes a limit
    // of zero as no limit.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds);
    const timeval limit { static_cast<time_t>(seconds.count()), static_cast<suseconds_t>(micros.count()) };
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0)
        return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        // One call may take only part: of 10 bytes it may take 6, and the next starts at offset 6
        // with 4 left. MSG_NOSIGNAL makes a vanished listener an error return, where SIGPIPE would
        // by default end the process.
        const ssize_t sent = ::send(fd.get(), bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        written += static_cast<std::size_t>(sent);
    }
    return true;
}

// The channel is taken by value so that the coroutine keeps it alive while suspended.
Task<std::optional<std::string>> LocalSocketChannel::receive(
    std::shared_ptr<LocalSocketChannel> channel, std::size_t maximum, std::stop_token stop)
{
    while (true) {
        if (stop.stop_requested())
            throw CancelledError();
        QLocalSocket* socket = channel->m_socket.get();
        if (channel->m_fd < 0)
            co_return std::nullopt;
        // Buffered bytes come before the connection check, so what the peer sent just before it
        // closed is still returned.
        if (socket->bytesAvailable() > 0) {
            QByteArray bytes = socket->read(static_cast<qint64>(maximum));
            co_return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
        if (socket->state() != QLocalSocket::ConnectedState)
            co_return std::nullopt;
        auto activity = channelActivity(socket, stop);
        if (co_await std::move(activity) == ChannelStopped)
            throw CancelledError();
    }
}

Task<bool> LocalSocketChannel::send(std::shared_ptr<LocalSocketChannel> channel, std::string bytes, std::stop_token stop)
{
    QLocalSocket* socket = channel->m_socket.get();
    if (channel->m_fd < 0 || socket->state() != QLocalSocket::ConnectedState)
        co_return false;
    if (socket->write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        co_return false;
    // write() may leave bytes in Qt's buffer for the event loop to send. Incoming data ends the
    // wait too, hence the count is read again each time.
    while (socket->bytesToWrite() > 0) {
        if (socket->state() != QLocalSocket::ConnectedState)
            co_return false;
        auto activity = channelActivity(socket, stop);
        if (co_await std::move(activity) == ChannelStopped)
            throw CancelledError();
    }
    co_return true;
}

void LocalSocketChannel::close()
{
    if (m_fd < 0)
        return;
    // abort() closes the descriptor at once and drops unsent bytes. m_fd is cleared with it
    // because the system may give the same number to another file.
    m_socket->abort();
    m_fd = -1;
}

std::optional<unsigned> LocalSocketChannel::peerUserID() const
{
    if (m_fd < 0)
        return std::nullopt;
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace vorlix
