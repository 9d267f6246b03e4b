#pragma once

#include <QUrl>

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

// How a URL or a file opened with the application reaches the instance already running: the
// desktop starts the program with it (see the desktop entry below), and that start hands it
// over a Unix socket in the private runtime folder and exits. The running instance takes one
// URL per connection, from this user's processes only, and at most maximumMessageLength bytes.
class OpenedURLChannel {
public:
    static constexpr std::size_t maximumMessageLength = 8 * 1024;
    static constexpr std::string_view desktopEntryName = "app.vorlix.vorlixapp.desktop";

    // "<the sign-in callback's private folder>/opened-url.sock".
    static std::filesystem::path socketPath();

    // The URLs the program's arguments name, in order: URLs of the "vorlix", "http", "https"
    // and "file" schemes, parsed strictly, and paths of ".swift" files, made absolute against
    // `workingDirectory`. Everything else (options and their values) is left alone.
    static std::vector<QUrl> urlsFromArguments(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory);

    // The starting program's side: false when no instance listens, or the URL is too long.
    static bool send(const QUrl& url);
    // The running instance's side: listens until the listener goes. None when another instance
    // listens already or the socket cannot be had (logged). `onURL` runs on this thread.
    static std::unique_ptr<LocalSocketListener> listen(std::function<void(const QUrl&)> onURL);

    // The desktop entry that makes the program the handler of "vorlix" URLs and Swift files.
    static std::string desktopEntry(const std::filesystem::path& executable);
    // Writes it into "$XDG_DATA_HOME/applications", where the desktop finds it; none when an
    // installed entry of that name is there (AuthenticationCallbackChannel::writeDesktopEntry).
    static std::optional<std::filesystem::path> installDesktopEntry(const std::filesystem::path& executable);
};

} // namespace vorlix
