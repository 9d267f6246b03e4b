#pragma once

#include <QUrl>

#include <filesystem>
#include <functional>

namespace vorlix {

// Opens a link of agent text for the user. Agent text is untrusted: only http, https and mailto
// links are opened (through QDesktopServices, or the opener a test sets); anything else, file
// links included, is refused. Returns whether the link was handed on.
class TranscriptLinkOpener {
public:
    static bool isAllowed(const QUrl& url);
    static bool open(const QUrl& url);
    // A file the application ships (never one agent text names), handed to the desktop's
    // viewer for its kind through the same opener.
    static void openLocalFile(const std::filesystem::path& file);
    // Replaces how allowed links are opened; none restores the desktop's.
    static void setOpener(std::function<void(const QUrl&)> opener);
};

} // namespace vorlix
