#pragma once

#include <filesystem>

namespace vorlix {

// The per-user folders that the application uses, in the places a Linux desktop expects them.
// Every answer is read from the environment at the time of the call (HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR, TMPDIR), so tests relocate everything by
// setting those. Relative XDG values are ignored, as the XDG base-directory rules require.
class AppPaths {
public:
    static std::filesystem::path home();

    // The user's Library folder: where the project server keeps its "Vorlix" base folder.
    static std::filesystem::path library(); // $XDG_DATA_HOME, else ~/.local/share
    static std::filesystem::path applicationSupport(); // $XDG_DATA_HOME, else ~/.local/share
    static std::filesystem::path caches(); // $XDG_CACHE_HOME, else ~/.cache
    static std::filesystem::path configuration(); // $XDG_CONFIG_HOME, else ~/.config

    // The user's download folder as named in $XDG_CONFIG_HOME/user-dirs.dirs (what
    // `xdg-user-dir DOWNLOAD` prints), else $XDG_DOWNLOAD_DIR, else ~/Downloads. Not created.
    static std::filesystem::path downloads();

    // A folder for temporary files that only this user can enter: "vorlix-<uid>-" and six
    // characters nobody can guess, under $TMPDIR (else /tmp), made 0700 by mkdtemp once per
    // process and TMPDIR. Each call checks that it is still a real folder of this user's,
    // narrowed to 0700, and makes a new one when it is not. A FileSystemError names the folder
    // and says why when none can be made.
    static std::filesystem::path temporary();

    // Where this user's sockets and the files naming running programs go: $XDG_RUNTIME_DIR, the
    // session's own, else "vorlix/runtime" under the cache folder, created 0700. A fixed name in
    // the shared temporary folder would not do: another user could make it first. When the
    // stand-in cannot be had, the FileSystemError names it and says why it is used.
    static std::filesystem::path runtime();
};

} // namespace vorlix
