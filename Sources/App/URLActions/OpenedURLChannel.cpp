/*
 * Decides by a file lock which process is the running instance, and passes opened URLs to it as
 * single lines over a local socket. claimInstance keeps the locked descriptor in a process-wide
 * static that handOverOrClaim and listen both rely on, so a process that became the instance
 * through the first passes the claim in the second at once. listen claims the lock before it
 * touches the socket file, which leaves clearing an old socket to the lock's holder. Arguments and
 * received lines go through the same scheme check.
 */
#include "App/URLActions/OpenedURLChannel.h"

#include "Base/Files/FileSystemError.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Files/UniqueFd.h"
#include "Base/Logging/Logger.h"
#include "Service/MCP/AuthenticationCallbackChannel.h"
#include "Net/LocalSocket/LocalSocketChannel.h"
#include "Net/LocalSocket/LocalSocketListener.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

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

// The lock this process holds, with the path it was taken at (a test's runtime folder changes
// from one test to the next).
struct HeldLock {
    std::filesystem::path path;
    UniqueFd fd;
};

// A function static lives until the process exits, and the lock lasts as long as this descriptor
// stays open.
HeldLock& heldLock()
{
    static HeldLock lock;
    return lock;
}

} // namespace

std::filesystem::path OpenedURLChannel::socketPath()
{
    return AuthenticationCallbackChannel::socketPath().parent_path() / "opened-url.sock";
}

std::filesystem::path OpenedURLChannel::lockPath()
{
    return socketPath().parent_path() / "instance.lock";
}

bool OpenedURLChannel::claimInstance()
{
    const auto path = lockPath();
    HeldLock& held = heldLock();
    // A held lock counts only for the path it was taken at. With another path the code goes on to
    // take a new lock, which then replaces the held one.
    if (held.fd && held.path == path)
        return true;
    PrivateDirectory::create(path.parent_path());
    // Kept open, and closed on exec, so that no program this one starts holds it on.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!fd)
        throw FileSystemError("open the instance lock", path, errno);
    struct stat status {};
    // Checks the opened descriptor, not the path, so the answer is about the very file that gets
    // locked even if the name is replaced meanwhile.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        throw FileSystemError("use the instance lock", path, "it is not a file of this user's");
    // LOCK_NB makes a taken lock return at once with EWOULDBLOCK. That is the ordinary "another
    // instance runs" answer; other errors throw.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        throw FileSystemError("lock", path, errno);
    }
    // Moving the descriptor into the static keeps it open past this function; closing it here
    // would give the lock up again.
    held = HeldLock { path, std::move(fd) };
    return true;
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
        // Normalised by text alone, without asking the disk: "../a.swift" against "/home/u"
        // becomes "/home/a.swift".
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString((path.is_absolute() ? path : workingDirectory / path).lexically_normal().string())));
    }
    return urls;
}

bool OpenedURLChannel::send(const QUrl& url)
{
    // The newline ends the message and counts towards the limit, so the longest URL that fits has
    // 8191 encoded bytes.
    const std::string line = url.toEncoded().toStdString() + '\n';
    if (line.size() > maximumMessageLength)
        return false;
    return LocalSocketChannel::deliver(socketPath().string(), line);
}

OpenedURLChannel::HandOver OpenedURLChannel::handOverOrClaim(const std::vector<QUrl>& opened)
{
    // A URL too long to hand over is dropped, not tried for ever.
    std::vector<QUrl> urls = opened;
    // The added 1 is the newline that send appends, so both apply the same limit. If this drops
    // every URL, the start asks the instance to come forward instead.
    std::erase_if(urls, [](const QUrl& url) { return std::size_t(url.toEncoded().size()) + 1 > maximumMessageLength; });
    const auto handFirst = [&] {
        return urls.empty() ? LocalSocketChannel::deliver(socketPath().string(), std::string(comeForwardLine) + '\n') : send(urls.front());
    };
    const auto deadline = std::chrono::steady_clock::now() + handOverLimit;
    // The lock is tried before the socket in each round, so a start takes over as soon as the
    // earlier instance has given the lock up. In that case nothing was sent, and the caller still
    // has its URLs to open. The body runs at least once.
    do {
        if (claimInstance())
            return HandOver::becameInstance;
        // The first decides: the running instance took this start's request or it did not.
        if (handFirst()) {
            // The remaining URLs are sent once each, in order, and their results do not change the
            // answer.
            for (std::size_t index = 1; index < urls.size(); ++index)
                send(urls[index]);
            return HandOver::handedOver;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return HandOver::noAnswer;
}

std::unique_ptr<LocalSocketListener> OpenedURLChannel::listen(std::function<void(const QUrl&)> onURL, std::function<void()> onComeForward)
{
    const auto path = socketPath();
    try {
        // Must come before the socket file is removed below: without the lock, this process could
        // delete the socket of an instance that is listening. The lock stays held even when
        // listening fails afterwards.
        if (!claimInstance())
            return nullptr;
    } catch (const std::exception& error) {
        channelLogger().error("Cannot take the instance's lock: {}", error.what());
        return nullptr;
    }
    // A socket someone answers on belongs to an instance of an earlier version, which took no
    // lock; one nobody answers on was left by an earlier run and would keep the name taken.
    try {
        if (LocalSocketChannel::connect(path.string()))
            return nullptr;
    } catch (const std::exception&) {
        // Nobody there.
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    try {
        return LocalSocketListener::listenForLines(
            path, maximumMessageLength, [onURL = std::move(onURL), onComeForward = std::move(onComeForward)](std::string line) {
                // Tested before the URL check, because this line has no scheme and would otherwise
                // be logged and ignored.
                if (line == comeForwardLine)
                    onComeForward();
                else if (auto url = strictURL(line))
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
    // The path is quoted as one argument, while %u stays outside the quotes, where the desktop
    // replaces it with a single URL or file.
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
