#include "Service/MCP/AuthenticationCallbackChannel.h"

#include "Base/Async/PostTo.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Logging/Logger.h"
#include "Service/MCP/WebAuthenticationSession.h"
#include "Net/LocalSocket/LocalSocketChannel.h"
#include "Net/LocalSocket/LocalSocketListener.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace vorlix {

namespace {

const Logger& channelLogger()
{
    static const Logger logger("app.vorlix.vorlixapp", "AuthenticationCallbackChannel");
    return logger;
}

// The one listener of this process, and where it listens.
struct Listening {
    std::unique_ptr<LocalSocketListener> listener;
    std::filesystem::path path;
};

Listening& listening()
{
    static Listening current;
    return current;
}

// The data folders after the user's own, where installed applications keep their entries.
std::vector<std::filesystem::path> dataFolders()
{
    const char* value = std::getenv("XDG_DATA_DIRS");
    const std::string folders = value && *value ? value : "/usr/local/share/:/usr/share/";
    std::vector<std::filesystem::path> found;
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path folder(folders.substr(start, end - start));
        // Relative entries are ignored, as the base-directory rules require.
        if (folder.is_absolute())
            found.push_back(folder);
        start = end + 1;
    }
    return found;
}

// Some desktops list the user's own data folder among them too: the entry there is judged by
// its mark alone.
bool installedEntryInDataFolders(std::string_view fileName, const std::filesystem::path& own)
{
    for (const auto& folder : dataFolders()) {
        const auto candidate = folder / "applications" / fileName;
        std::error_code error;
        if (!std::filesystem::exists(candidate, error))
            continue;
        if (std::filesystem::equivalent(candidate, own, error))
            continue;
        return true;
    }
    return false;
}

// An entry at that path that the application did not write: an installation's.
bool isInstalledEntry(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return false;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line == AuthenticationCallbackChannel::writtenByApplicationLine)
            return false;
    }
    return true;
}

void deliverLine(const std::string& line)
{
    // A handler started without a URL still ends the flow: with an empty callback.
    if (line.empty()) {
        WebAuthenticationSession::deliverCallback(std::nullopt);
        return;
    }
    const QUrl url(QString::fromStdString(line), QUrl::StrictMode);
    if (url.isValid())
        WebAuthenticationSession::deliverCallback(url);
}

} // namespace

std::string AuthenticationCallbackChannel::quotedExecArgument(const std::string& argument)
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

std::filesystem::path AuthenticationCallbackChannel::socketPath()
{
    return AppPaths::runtime() / "app.vorlix.vorlixapp" / "oauth-callback.sock";
}

bool AuthenticationCallbackChannel::listen()
{
    const auto path = socketPath();
    auto& current = listening();
    if (current.listener && current.path == path)
        return true;
    try {
        PrivateDirectory::create(path.parent_path());
    } catch (const std::exception& error) {
        channelLogger().error("Cannot make the sign-in callback folder: {}", error.what());
        return false;
    }
    current.listener.reset();
    // A socket left by an earlier run would keep the name taken.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    try {
        current.listener = LocalSocketListener::listenForLines(path, maximumLineLength, [](std::string line) {
            callGuarded("the sign-in callback channel", [&] { deliverLine(line); });
        });
    } catch (const std::exception& error) {
        channelLogger().error("Cannot listen for sign-in callbacks: {}", error.what());
        return false;
    }
    current.path = path;
    // Goes with the application, as everything else on its event loop does.
    static const bool droppedWithTheApplication = [] {
        auto* application = QCoreApplication::instance();
        if (application)
            QObject::connect(application, &QObject::destroyed, [] { stopListening(); });
        return application != nullptr;
    }();
    static_cast<void>(droppedWithTheApplication);
    return true;
}

void AuthenticationCallbackChannel::stopListening()
{
    listening().listener.reset();
    listening().path.clear();
}

bool AuthenticationCallbackChannel::send(const QUrl& url)
{
    const bool empty = url.isEmpty();
    if (!empty
        && (!url.isValid()
            || url.scheme().compare(QString::fromLatin1(callbackScheme.data(), qsizetype(callbackScheme.size())), Qt::CaseInsensitive) != 0))
        return false;
    const std::string line = (empty ? std::string() : url.toEncoded().toStdString()) + '\n';
    if (line.size() > maximumLineLength)
        return false;
    return LocalSocketChannel::deliver(socketPath().string(), line);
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
        + std::string(callbackScheme) + ";\n" + std::string(writtenByApplicationLine) + "\n";
}

std::optional<std::filesystem::path> AuthenticationCallbackChannel::installDesktopEntry(const std::filesystem::path& executable)
{
    return writeDesktopEntry(desktopEntryName, desktopEntry(executable));
}

std::optional<std::filesystem::path> AuthenticationCallbackChannel::writeDesktopEntry(std::string_view fileName, const std::string& text)
{
    const auto folder = AppPaths::applicationSupport() / "applications";
    const auto path = folder / fileName;
    if (isInstalledEntry(path))
        return std::nullopt;
    if (installedEntryInDataFolders(fileName, path)) {
        // One of ours written by an earlier start from a build would stand in front of the
        // installed entry and start that program, not the installation's launcher.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return std::nullopt;
    }
    std::filesystem::create_directories(folder);
    AtomicFile::write(path, text);
    return path;
}

} // namespace vorlix
