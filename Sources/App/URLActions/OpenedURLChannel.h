#pragma once

#include <QUrl>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

class LocalSocketListener;

// One application per user, as a desktop app is: the first start holds a lock in the user's
// private runtime folder for as long as it runs, and every later start hands what it was
// opened with (URLs and files, or with none a request to come forward) to it over a Unix
// socket in that folder and ends. The desktop starts the program with a link or a file (see
// the desktop entry below) the same way. The running instance takes one message per
// connection, from this user's processes only, and at most maximumMessageLength bytes.
class OpenedURLChannel {
public:
    static constexpr std::size_t maximumMessageLength = 8 * 1024;
    static constexpr std::string_view desktopEntryName = "app.vorlix.vorlixapp.desktop";
    // What a start without a URL or file hands over: no URL can be this line.
    static constexpr std::string_view comeForwardLine = "come-forward";
    // How long a later start tries to reach the running instance, which may be starting (not
    // listening yet) or ending (no longer listening, the lock not yet given up).
    static constexpr std::chrono::seconds handOverLimit { 20 };

    // "<the sign-in callback's private folder>/opened-url.sock".
    static std::filesystem::path socketPath();
    // "<the same folder>/instance.lock".
    static std::filesystem::path lockPath();

    // Takes the instance's lock for this process, which keeps it until it ends (a process that
    // holds it already just says so). False when another process holds it. Throws a
    // FileSystemError when the folder or the lock file cannot be had.
    static bool claimInstance();

    // The URLs the program's arguments name, in order: URLs of the "vorlix", "http", "https"
    // and "file" schemes, parsed strictly, and paths of ".swift" files, made absolute against
    // `workingDirectory`. Everything else (options and their values) is left alone.
    static std::vector<QUrl> urlsFromArguments(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory);

    // The starting program's side: false when no instance listens, or the URL is too long.
    static bool send(const QUrl& url);

    enum class HandOver { handedOver, becameInstance, noAnswer };
    // A later start's side: until handOverLimit has passed, hands the URLs (or, with none, the
    // request to come forward) to the running instance, or takes the lock once that instance
    // has ended, and then becomes the instance itself.
    static HandOver handOverOrClaim(const std::vector<QUrl>& opened);

    // The running instance's side: takes the lock (claimInstance) and listens until the
    // listener goes. None when another instance holds the lock or the socket cannot be had
    // (logged). `onURL` and `onComeForward` run on this thread.
    static std::unique_ptr<LocalSocketListener> listen(std::function<void(const QUrl&)> onURL, std::function<void()> onComeForward);

    // The desktop entry that makes the program the handler of "vorlix" URLs and Swift files.
    static std::string desktopEntry(const std::filesystem::path& executable);
    // Writes it into "$XDG_DATA_HOME/applications", where the desktop finds it; none when an
    // installed entry of that name is there (AuthenticationCallbackChannel::writeDesktopEntry).
    static std::optional<std::filesystem::path> installDesktopEntry(const std::filesystem::path& executable);
};

} // namespace vorlix
