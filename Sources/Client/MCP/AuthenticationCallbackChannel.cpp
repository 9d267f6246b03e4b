#include "Client/MCP/AuthenticationCallbackChannel.h"

#include "Base/Async/PostTo.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Logging/Logger.h"
#include "Client/MCP/WebAuthenticationSession.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace vorlix {

namespace {

const Logger& channelLogger()
{
    static const Logger logger("app.vorlix.vorlixapp", "AuthenticationCallbackChannel");
    return logger;
}

QLocalServer*& server()
{
    static QLocalServer* current = nullptr;
    return current;
}

bool fromThisUser(const QLocalSocket& socket)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

void serve(QLocalSocket* socket)
{
    if (!fromThisUser(*socket)) {
        channelLogger().error("Refusing a sign-in callback from another user");
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto buffer = std::make_shared<QByteArray>();
    auto take = [socket, buffer] {
        callGuarded("the sign-in callback channel", [&] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0) {
                if (std::size_t(buffer->size()) > AuthenticationCallbackChannel::maximumLineLength)
                    socket->abort();
                return;
            }
            const QByteArray line = buffer->left(end);
            buffer->clear();
            socket->disconnectFromServer();
            // A handler started without a URL still ends the flow: with an empty callback.
            if (line.isEmpty()) {
                WebAuthenticationSession::deliverCallback(std::nullopt);
                return;
            }
            const QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
            if (url.isValid())
                WebAuthenticationSession::deliverCallback(url);
        });
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, take);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    take();
}

std::string quotedExecArgument(const std::string& argument)
{
    // The desktop entry rules: a quoted argument escapes ", `, $ and \ with a backslash; the
    // value as a whole then escapes each backslash again, and "%" is written "%%".
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        if (c == '\\')
            quoted += "\\\\\\";
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::filesystem::path AuthenticationCallbackChannel::socketPath()
{
    std::filesystem::path base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        base = runtime;
    else
        base = AppPaths::temporary();
    return base / "app.vorlix.vorlixapp" / "oauth-callback.sock";
}

bool AuthenticationCallbackChannel::listen()
{
    const auto path = socketPath();
    if (server() && server()->isListening() && server()->fullServerName().toStdString() == path.string())
        return true;
    try {
        PrivateDirectory::create(path.parent_path());
    } catch (const std::exception& error) {
        channelLogger().error("Cannot make the sign-in callback folder: {}", error.what());
        return false;
    }
    delete server();
    server() = new QLocalServer(QCoreApplication::instance());
    // A socket left by an earlier run would keep the name taken.
    QLocalServer::removeServer(QString::fromStdString(path.string()));
    if (!server()->listen(QString::fromStdString(path.string()))) {
        channelLogger().error("Cannot listen for sign-in callbacks: {}", server()->errorString().toStdString());
        delete server();
        server() = nullptr;
        return false;
    }
    QObject::connect(server(), &QLocalServer::newConnection, server(), [] {
        while (QLocalSocket* socket = server()->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void AuthenticationCallbackChannel::stopListening()
{
    delete server();
    server() = nullptr;
}

bool AuthenticationCallbackChannel::send(const QUrl& url)
{
    const bool empty = url.isEmpty();
    if (!empty
        && (!url.isValid()
            || url.scheme().compare(QString::fromLatin1(callbackScheme.data(), qsizetype(callbackScheme.size())), Qt::CaseInsensitive) != 0))
        return false;
    const QByteArray line = (empty ? QByteArray() : url.toEncoded()) + '\n';
    if (std::size_t(line.size()) > maximumLineLength)
        return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath().string()));
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(line);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(5000))
            return false;
    socket.disconnectFromServer();
    return true;
}

std::string AuthenticationCallbackChannel::desktopEntry(const std::filesystem::path& executable)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vorlix MCP sign-in\n"
           "NoDisplay=true\n"
           "Exec="
        + quotedExecArgument(executable.string()) + " " + std::string(callbackArgument)
        + " %u\n"
          "MimeType=x-scheme-handler/"
        + std::string(callbackScheme) + ";\n";
}

std::filesystem::path AuthenticationCallbackChannel::installDesktopEntry(const std::filesystem::path& executable)
{
    const auto folder = AppPaths::applicationSupport() / "applications";
    std::filesystem::create_directories(folder);
    const auto path = folder / desktopEntryName;
    AtomicFile::write(path, desktopEntry(executable));
    return path;
}

} // namespace vorlix
