#include "App/URLActions/OpenedURLChannel.h"

#include "Base/Files/PrivateDirectory.h"
#include "Base/Logging/Logger.h"
#include "Service/MCP/AuthenticationCallbackChannel.h"
#include "Net/LocalSocket/LocalSocketChannel.h"
#include "Net/LocalSocket/LocalSocketListener.h"

#include <system_error>

namespace vorlix {

namespace {

const Logger& channelLogger()
{
    static const Logger logger("app.vorlix.vorlixapp", "OpenedURLChannel");
    return logger;
}

bool isHandedScheme(const QString& scheme)
{
    return scheme == QLatin1String("vorlix") || scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("file");
}

// A URL handed over, or none for anything that is not one of ours, strictly read.
std::optional<QUrl> strictURL(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || !isHandedScheme(url.scheme()))
        return std::nullopt;
    return url;
}

} // namespace

std::filesystem::path OpenedURLChannel::socketPath()
{
    return AuthenticationCallbackChannel::socketPath().parent_path() / "opened-url.sock";
}

std::vector<QUrl> OpenedURLChannel::urlsFromArguments(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory)
{
    std::vector<QUrl> urls;
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument.starts_with('-'))
            continue;
        if (const auto colon = argument.find(':'); colon != std::string::npos && argument.find('/') > colon) {
            if (auto url = strictURL(argument))
                urls.push_back(*url);
            continue;
        }
        if (!argument.ends_with(".swift"))
            continue;
        const std::filesystem::path path(argument);
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString((path.is_absolute() ? path : workingDirectory / path).lexically_normal().string())));
    }
    return urls;
}

bool OpenedURLChannel::send(const QUrl& url)
{
    const std::string line = url.toEncoded().toStdString() + '\n';
    if (line.size() > maximumMessageLength)
        return false;
    return LocalSocketChannel::deliver(socketPath().string(), line);
}

std::unique_ptr<LocalSocketListener> OpenedURLChannel::listen(std::function<void(const QUrl&)> onURL)
{
    const auto path = socketPath();
    try {
        PrivateDirectory::create(path.parent_path());
    } catch (const std::exception& error) {
        channelLogger().error("Cannot make the folder of opened URLs: {}", error.what());
        return nullptr;
    }
    // A socket someone answers on belongs to the instance already running; one nobody answers
    // on was left by an earlier run and would keep the name taken.
    try {
        if (LocalSocketChannel::connect(path.string()))
            return nullptr;
    } catch (const std::exception&) {
        // Nobody there.
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    try {
        return LocalSocketListener::listenForLines(path, maximumMessageLength, [onURL = std::move(onURL)](std::string line) {
            if (auto url = strictURL(line))
                onURL(*url);
            else
                channelLogger().error("Ignored an opened URL that is none of ours");
        });
    } catch (const std::exception& error) {
        channelLogger().error("Cannot listen for opened URLs: {}", error.what());
        return nullptr;
    }
}

std::string OpenedURLChannel::desktopEntry(const std::filesystem::path& executable)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vorlix\n"
           "Exec="
        + AuthenticationCallbackChannel::quotedExecArgument(executable.string())
        + " %u\n"
          "MimeType=x-scheme-handler/vorlix;text/x-swift;\n"
        + std::string(AuthenticationCallbackChannel::writtenByApplicationLine) + "\n";
}

std::optional<std::filesystem::path> OpenedURLChannel::installDesktopEntry(const std::filesystem::path& executable)
{
    return AuthenticationCallbackChannel::writeDesktopEntry(desktopEntryName, desktopEntry(executable));
}

} // namespace vorlix
