#pragma once

#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// How a sign-in callback travels from the browser to the running application: the browser
// opens "vorlix-mcp://…", the desktop runs the program named by the scheme handler's desktop
// entry with that URL, and that program hands the URL over a Unix socket in a folder only this
// user may enter. The socket takes one line per connection, from this user's processes only.
class AuthenticationCallbackChannel {
public:
    static constexpr std::string_view callbackScheme = "vorlix-mcp";
    static constexpr std::string_view desktopEntryName = "app.vorlix.vorlixapp-mcp-callback.desktop";
    // What the handler program is given before the URL.
    static constexpr std::string_view callbackArgument = "--mcp-oauth-callback";
    // A longer line is no callback of ours.
    static constexpr std::size_t maximumLineLength = 64 * 1024;

    // "<this user's runtime folder>/app.vorlix.vorlixapp/oauth-callback.sock" (AppPaths::runtime).
    static std::filesystem::path socketPath();

    // Starts listening in this process (idempotent); false when the socket cannot be had.
    // Delivered URLs go to WebAuthenticationSession::deliverCallback on this thread.
    static bool listen();
    static void stopListening();

    // The handler's side: sends one URL of the callback scheme to the running application (an
    // empty URL when the handler got none). False when it is another URL or nobody listens.
    static bool send(const QUrl& url);

    // One argument of a desktop entry's Exec line, quoted and escaped as the entry rules ask.
    static std::string quotedExecArgument(const std::string& argument);
    // The desktop entry text that makes `executable callbackArgument URL` the scheme's handler.
    static std::string desktopEntry(const std::filesystem::path& executable);
    // Writes it into "$XDG_DATA_HOME/applications"; the desktop picks it up from there. None
    // when an installed entry of that name is there (see writeDesktopEntry).
    static std::optional<std::filesystem::path> installDesktopEntry(const std::filesystem::path& executable);
    // Writes a desktop entry of that name there, marked as the application's own. An installed
    // application has its entries already, which start it through its launcher: an entry of
    // that name in any of $XDG_DATA_DIRS, or one in $XDG_DATA_HOME without that mark, is left
    // alone and nothing is written (none returned), since ours would replace or hide it; an
    // entry of ours in front of one in $XDG_DATA_DIRS is removed.
    static std::optional<std::filesystem::path> writeDesktopEntry(std::string_view fileName, const std::string& text);
    // The line that marks an entry as written by the application itself.
    static constexpr std::string_view writtenByApplicationLine = "X-Vorlix-Written-By-Application=true";
};

} // namespace vorlix
