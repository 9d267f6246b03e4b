/*
 * Remembers, per folder, the configuration pairs a read produced, and hands them back while the
 * environment and the file stamps kept with them still match. A caller tries find first; on a miss
 * it calls begin, passes the entries it reads to noteEntry, and ends with store. The Reading
 * belongs to the caller and is filled without a lock; the shared registry is touched only by find
 * and store, under its mutex.
 */
#include "Foundation/Git/GitConfigurationCache.h"

#include "Base/Files/FileStamp.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

namespace vorlix {

namespace {

using Path = std::filesystem::path;

struct Remembered {
    std::vector<std::string> environment;
    std::vector<std::pair<Path, FileStamp>> files;
    GitConfigurationCache::ConfigPairs overrides;
};

struct Registry {
    std::mutex mutex;
    std::map<Path, Remembered> folders;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::string variable(const char* name)
{
    // An unset variable and an empty one give the same result, so a change between the two does
    // not count as a change of environment.
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What decides where git finds the user's own files (git gets our environment).
std::vector<std::string> environment()
{
    return { variable("HOME"), variable("XDG_CONFIG_HOME") };
}

// The files every read depends on, whether they exist or not.
std::vector<Path> standardFiles(const Path& directory, const std::vector<std::string>& environment)
{
    const auto& home = environment[0];
    const auto& configHome = environment[1];
    std::vector<Path> files { "/etc/gitconfig" };
    if (!configHome.empty())
        files.push_back(Path(configHome) / "git" / "config");
    else if (!home.empty())
        files.push_back(Path(home) / ".config" / "git" / "config");
    // Added beside the file chosen above, because git reads both; XDG_CONFIG_HOME replaces only
    // the one under ".config".
    if (!home.empty())
        files.push_back(Path(home) / ".gitconfig");
    files.push_back(directory / ".git" / "config");
    files.push_back(directory / ".git" / "config.worktree");
    return files;
}

bool hasOwnGitDirectory(const Path& directory)
{
    // lstat does not follow links, so a ".git" that is a symbolic link to a directory is refused
    // as well.
    struct stat status { };
    return ::lstat((directory / ".git").c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::int64_t wallNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Whether a write just before or during the read could have left this stamp as it was: its
// change time lies within a tick of the file system's clock (coarser than the system's) of the
// read's start. Times in whole seconds mark a file system that keeps nothing finer.
bool mayHideAWrite(const FileStamp& stamp, std::int64_t startedAt)
{
    if (!stamp.exists)
        return false;
    constexpr std::int64_t second = 1'000'000'000;
    const bool wholeSeconds = stamp.changed % second == 0 && stamp.modified % second == 0;
    // With fine times the tick is 50 ms: a file changed at 10.30 s blocks a read started at 10.34
    // s but not one started at 10.36 s. With whole seconds it is 2 s, so a change at 10 s blocks a
    // read started at 11.5 s.
    const std::int64_t tick = wholeSeconds ? 2 * second : second / 20;
    return stamp.changed + tick > startedAt;
}

} // namespace

void GitConfigurationCache::Reading::noteEntry(const std::string& origin, const std::string& key, const std::string& value)
{
    std::optional<Path> file;
    if (origin.starts_with("file:")) {
        file = Path(origin.substr(5));
        if (file->is_relative())
            file = m_directory / *file;
        m_files.push_back(*file);
    }
    // Git ignores case in section and variable names, so the key is compared in lower case; the
    // path in the value keeps its own case.
    const auto lowered = QString::fromStdString(key).toLower().toStdString();
    if (lowered != "include.path" && !(lowered.starts_with("includeif.") && lowered.ends_with(".path")))
        return;
    if (lowered.starts_with("includeif.onbranch:"))
        m_dependsOnBranch = true;
    Path included;
    if (value.starts_with("~/")) {
        const auto home = variable("HOME");
        if (home.empty()) {
            // Nothing in noteEntry sets this back to true, so one include that cannot be followed
            // keeps the whole read from being remembered.
            m_rememberable = false;
            return;
        }
        included = Path(home) / value.substr(2);
    } else if (value.starts_with("~") || value.starts_with("%(prefix)")) {
        m_rememberable = false; // another user's home, git's installation: not worth following
        return;
    } else {
        included = Path(value);
        if (included.is_relative()) {
            if (!file) {
                m_rememberable = false;
                return;
            }
            // A relative include counts from the folder of the file that names it: "extra" in
            // /r/.git/config gives /r/.git/extra. Without a file origin there is no such folder,
            // hence the check above.
            included = file->parent_path() / included;
        }
    }
    m_files.push_back(std::move(included));
}

std::optional<GitConfigurationCache::ConfigPairs> GitConfigurationCache::find(const std::filesystem::path& directory)
{
    const auto current = environment();
    std::lock_guard lock(registry().mutex);
    auto known = registry().folders.find(directory);
    if (known == registry().folders.end())
        return std::nullopt;
    bool unchanged = known->second.environment == current;
    for (const auto& [file, stamp] : known->second.files) {
        if (!unchanged)
            break;
        unchanged = FileStamp::of(file) == stamp;
    }
    if (!unchanged) {
        registry().folders.erase(known);
        return std::nullopt;
    }
    // Returned as a copy made under the lock, since another thread may replace or erase the entry
    // afterwards.
    return known->second.overrides;
}

GitConfigurationCache::Reading GitConfigurationCache::begin(const std::filesystem::path& directory)
{
    Reading reading;
    reading.m_directory = directory;
    reading.m_environment = environment();
    reading.m_rememberable = hasOwnGitDirectory(directory);
    reading.m_files = standardFiles(directory, reading.m_environment);
    reading.m_startedAt = wallNanoseconds();
    return reading;
}

void GitConfigurationCache::store(Reading reading, ConfigPairs overrides)
{
    Remembered remembered { std::move(reading.m_environment), {}, std::move(overrides) };
    bool rememberable = reading.m_rememberable;
    // Switching branches rewrites HEAD, which can turn such an include on or off while the
    // configuration files stay as they were.
    if (reading.m_dependsOnBranch)
        reading.m_files.push_back(reading.m_directory / ".git" / "HEAD");
    auto& files = reading.m_files;
    // The same file is noted once for each of its entries, and unique drops only neighbouring
    // duplicates, so the list is sorted first.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (auto& file : files) {
        if (!rememberable)
            break;
        // Stamps are taken after the read, but compared with its start: a file written in between
        // has a change time past the start and is refused, so old pairs are not stored with a
        // newer stamp.
        auto stamp = FileStamp::of(file);
        rememberable = !mayHideAWrite(stamp, reading.m_startedAt);
        remembered.files.emplace_back(std::move(file), stamp);
    }
    std::lock_guard lock(registry().mutex);
    if (rememberable)
        registry().folders.insert_or_assign(reading.m_directory, std::move(remembered));
    else
        registry().folders.erase(reading.m_directory);
}

} // namespace vorlix
