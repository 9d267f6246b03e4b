#include "Base/Files/AppPaths.h"

#include "Base/Files/FileSystemError.h"
#include "Base/Files/PrivateDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace vorlix {

namespace {

std::filesystem::path absoluteEnvironmentPath(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path xdgFolder(const char* name, const char* fallbackBelowHome)
{
    auto path = absoluteEnvironmentPath(name);
    return path.empty() ? AppPaths::home() / fallbackBelowHome : path;
}

// One line of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Downloads" or an absolute path in quotes.
// The file is shell syntax, but only these two forms are valid in it, so it is read as data
// rather than run.
std::filesystem::path userDirectoryFromFile(const std::string& variable)
{
    std::ifstream file(AppPaths::configuration() / "user-dirs.dirs");
    std::string line;
    std::filesystem::path found;
    while (std::getline(file, line)) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::string_view rest = std::string_view(line).substr(start);
        if (rest.substr(0, variable.size() + 1) != variable + "=")
            continue;
        rest.remove_prefix(variable.size() + 1);
        if (rest.size() < 2 || rest.front() != '"')
            continue;
        auto close = rest.find('"', 1);
        if (close == std::string_view::npos)
            continue;
        std::string_view value = rest.substr(1, close - 1);
        if (value.find('\\') != std::string_view::npos)
            continue;
        // The last assignment wins, as it would in the shell.
        if (value.substr(0, 6) == "$HOME/")
            found = AppPaths::home() / value.substr(6);
        else if (value == "$HOME")
            found = AppPaths::home();
        else if (!value.empty() && value.front() == '/')
            found = std::filesystem::path(value);
    }
    return found;
}

} // namespace

std::filesystem::path AppPaths::home()
{
    auto path = absoluteEnvironmentPath("HOME");
    if (!path.empty())
        return path;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::filesystem::path AppPaths::library()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path AppPaths::applicationSupport()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path AppPaths::caches()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path AppPaths::configuration()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path AppPaths::downloads()
{
    if (auto fromFile = userDirectoryFromFile("XDG_DOWNLOAD_DIR"); !fromFile.empty())
        return fromFile;
    if (auto fromEnvironment = absoluteEnvironmentPath("XDG_DOWNLOAD_DIR"); !fromEnvironment.empty())
        return fromEnvironment;
    return home() / "Downloads";
}

std::filesystem::path AppPaths::temporary()
{
    auto base = absoluteEnvironmentPath("TMPDIR");
    if (base.empty())
        base = "/tmp";
    // A fixed name in the shared folder could be made first by another user (a folder of
    // theirs, a link, a file), and with it every file the app puts there. This process's folder
    // has a name nobody can know beforehand and is made 0700 by mkdtemp; it is checked again on
    // every use and made anew when it went (the system's cleaning of old entries, say).
    static std::mutex lock;
    static std::filesystem::path madeBelow;
    static std::filesystem::path made;
    const std::lock_guard guard(lock);
    if (!made.empty() && madeBelow == base) {
        try {
            PrivateDirectory::create(made);
            return made;
        } catch (const FileSystemError&) {
            // Not ours any more: a new one below.
        }
    }
    std::error_code error;
    std::filesystem::create_directories(base, error);
    std::string pattern = (base / ("vorlix-" + std::to_string(::getuid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw FileSystemError("create the temporary folder", pattern, errno);
    madeBelow = base;
    made = pattern;
    return made;
}

std::filesystem::path AppPaths::runtime()
{
    if (auto session = absoluteEnvironmentPath("XDG_RUNTIME_DIR"); !session.empty())
        return session;
    const auto path = caches() / "vorlix" / "runtime";
    try {
        PrivateDirectory::create(path);
    } catch (const FileSystemError& error) {
        throw FileSystemError("use the folder that stands in for the runtime folder (XDG_RUNTIME_DIR is not set)", path, error.reason());
    }
    return path;
}

} // namespace vorlix
