#include "Net/LocalSocket/LocalSocketListener.h"

#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Net/LocalSocket/LocalSocketChannel.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace vorlix {

namespace {

const Logger& localSocketListenerLogger()
{
    static const Logger instance("app.vorlix.vorlixapp", "LocalSocketListener");
    return instance;
}

GenericError systemError(int error, const std::string& path)
{
    return GenericError(std::error_code(error, std::generic_category()).message() + ": " + path);
}

// Reads one connection's line and closes it; the line goes to the handler unless the listener
// went first.
Task<> readLine(std::shared_ptr<LocalSocketChannel> channel, std::size_t maximumLength,
    std::shared_ptr<const LocalSocketListener::LineHandler> onLine, std::stop_token stop)
{
    constexpr std::size_t chunk = 4096;
    std::string buffer;
    for (;;) {
        auto received = co_await LocalSocketChannel::receive(channel, chunk, stop);
        if (!received) {
            channel->close();
            co_return;
        }
        buffer += *received;
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            channel->close();
            buffer.resize(end);
            if (end > maximumLength || stop.stop_requested())
                co_return;
            (*onLine)(std::move(buffer));
            co_return;
        }
        if (buffer.size() > maximumLength) {
            channel->close();
            co_return;
        }
    }
}

} // namespace

std::unique_ptr<LocalSocketListener> LocalSocketListener::listenForLines(
    const std::filesystem::path& path, std::size_t maximumLength, LineHandler onLine)
{
    std::stop_source reads;
    auto handler = std::make_shared<const LineHandler>(std::move(onLine));
    auto listener = listen(path, [maximumLength, handler, stop = reads.get_token()](std::shared_ptr<LocalSocketChannel> channel) {
        detach(readLine(std::move(channel), maximumLength, handler, stop), localSocketListenerLogger());
    });
    listener->m_lineReads = std::move(reads);
    return listener;
}

std::unique_ptr<LocalSocketListener> LocalSocketListener::listen(const std::filesystem::path& path, ConnectionHandler onConnection)
{
    const std::string text = path.string();
    sockaddr_un address {};
    if (text.empty() || text.size() >= sizeof(address.sun_path) || text.find('\0') != std::string::npos)
        throw systemError(ENAMETOOLONG, text);
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket)
        throw systemError(errno, text);
    // On Linux the socket file takes this mode (less the umask) when bound, so it is 0600
    // from the moment it exists.
    ::fchmod(socket.get(), S_IRUSR | S_IWUSR);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.data(), text.size());
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(socket.get(), SOMAXCONN) != 0)
        throw systemError(errno, text);
    return std::unique_ptr<LocalSocketListener>(new LocalSocketListener(std::move(socket), std::move(onConnection)));
}

LocalSocketListener::LocalSocketListener(UniqueFd socket, ConnectionHandler onConnection)
    : m_socket(std::move(socket))
    , m_onConnection(std::move(onConnection))
    , m_notifier(std::make_unique<QSocketNotifier>(m_socket.get(), QSocketNotifier::Read))
{
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        // Qt cannot carry an exception out of a slot: a failure here is a fault, logged, and the
        // next connection is taken at the next wake-up.
        try {
            acceptPending();
        } catch (const std::exception& error) {
            localSocketListenerLogger().fault("Accepting a connection threw: {}", error.what());
        } catch (...) {
            localSocketListenerLogger().fault("Accepting a connection threw a non-standard exception");
        }
    });
}

LocalSocketListener::~LocalSocketListener()
{
    m_lineReads.request_stop();
    // The notifier goes before the descriptor it watches.
    m_notifier.reset();
}

void LocalSocketListener::acceptPending()
{
    for (;;) {
        const int fd = ::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        auto channel = std::make_shared<LocalSocketChannel>(fd);
        // Only processes of this user may reach what the application offers on its sockets.
        if (channel->peerUserID() != static_cast<unsigned>(::getuid())) {
            localSocketListenerLogger().error("Refused a connection from another user");
            channel->close();
            continue;
        }
        m_onConnection(std::move(channel));
    }
}

} // namespace vorlix
