/*
 * Takes a snapshot of a project's folder, compares two snapshots, and reads file texts in the
 * background. `scanProjectFiles` opens the root and lets `scanFolder` collect the entries of each
 * visible folder, then sorts them by path. `fileTreeDelta` works on two such lists alone and does
 * not touch the disk. What cannot be opened or examined is left out of a scan rather than failing
 * it.
 */
#include "AppServer/Registry/ProjectFileScan.h"

#include "ProjectProtocol/LocalFiles/ProjectFileReading.h"
#include "Base/Async/Background.h"
#include "Base/Core/Date.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vorlix {

namespace {

Date modificationDate(const struct stat& info)
{
    // Seconds and nanoseconds become one number: 100 s and 250000000 ns give 100.25.
    return Date::fromUnix(double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9);
}

// Lists the folder open at `folder` (taken over) into `entries` and descends into its visible
// folders. Folders are opened relative to their parent with O_NOFOLLOW, so a folder replaced by
// a link between the listing and the descent is not entered.
void scanFolder(int folder, const std::string& prefix, std::vector<AppServerFileEntry>& entries)
{
    // On success the listing owns the descriptor and `closedir` closes it; on failure it is still
    // ours to close.
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return;
    }
    std::vector<std::string> subfolders;
    while (const dirent* item = ::readdir(listing)) {
        const std::string_view name(item->d_name);
        // Besides hidden items this skips "." and "..", which would otherwise send the descent
        // round in circles.
        if (name.empty() || name.front() == '.')
            continue;
        struct stat info {};
        // An item deleted since it was listed fails here and is skipped. A link is described as
        // itself, so a link to a folder counts as a file and is not descended into.
        if (::fstatat(::dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        std::string path = prefix.empty() ? std::string(name) : prefix + '/' + std::string(name);
        const bool isDirectory = S_ISDIR(info.st_mode);
        AppServerFileEntry entry { ProjectFilePath(path), isDirectory, std::nullopt, modificationDate(info) };
        if (!isDirectory)
            entry.size = std::int64_t(info.st_size);
        entries.push_back(std::move(entry));
        if (isDirectory)
            subfolders.push_back(std::move(path));
    }
    // This descriptor belongs to `listing`, which therefore stays open until all subfolders are
    // done: one open folder for each level of depth.
    const int parent = ::dirfd(listing);
    for (const auto& path : subfolders) {
        // Cuts the path back to its last part for `openat`: with prefix "a/b", "a/b/c" loses 4
        // characters and leaves "c".
        const auto name = path.substr(prefix.empty() ? 0 : prefix.size() + 1);
        const int child = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0)
            scanFolder(child, path, entries);
    }
    ::closedir(listing);
}

std::string readText(const std::filesystem::path& projectURL, const ProjectFilePath& path)
{
    // A file that gives no bytes and one that is not UTF-8 both yield an empty string, just as an
    // empty file does.
    const auto bytes = project_files::readBeneath(projectURL, path, project_files::maximumClientFileSize);
    return bytes ? project_files::utf8Text(*bytes).value_or(std::string()) : std::string();
}

} // namespace

std::vector<AppServerFileEntry> scanProjectFiles(const std::filesystem::path& projectURL)
{
    std::vector<AppServerFileEntry> entries;
    // Opened without O_NOFOLLOW, unlike the folders below it, so the project folder itself may be
    // reached through a link.
    const int root = ::open(projectURL.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return entries;
    scanFolder(root, {}, entries);
    // `readdir` promises no order. Whole paths are compared, so "a.txt" comes before "a/b", as '.'
    // sorts before '/'.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path.rawValue() < b.path.rawValue(); });
    return entries;
}

std::vector<AppServerFileTreeDelta> fileTreeDelta(const std::vector<AppServerFileEntry>& before, const std::vector<AppServerFileEntry>& after)
{
    // Both maps hold views and pointers into the two lists instead of copies, so they must not
    // outlive this call.
    std::unordered_map<std::string_view, const AppServerFileEntry*> previous;
    previous.reserve(before.size());
    for (const auto& entry : before)
        previous.emplace(entry.path.rawValue(), &entry);
    std::unordered_map<std::string_view, const AppServerFileEntry*> current;
    current.reserve(after.size());
    for (const auto& entry : after)
        current.emplace(entry.path.rawValue(), &entry);

    std::vector<AppServerFileTreeDelta> deltas;
    for (const auto& entry : before) {
        const auto found = current.find(entry.path.rawValue());
        if (found == current.end()) {
            deltas.emplace_back(AppServerFileTreeDelta::Removed { entry.path });
            continue;
        }
        const auto& now = *found->second;
        // A file replaced by a folder of the same name gives one `Modified`, while a rename gives
        // a `Removed` and an `Added`.
        if (now.size != entry.size || now.modifiedAt != entry.modifiedAt || now.isDirectory != entry.isDirectory)
            deltas.emplace_back(AppServerFileTreeDelta::Modified { now });
    }
    for (const auto& entry : after)
        if (!previous.contains(entry.path.rawValue()))
            deltas.emplace_back(AppServerFileTreeDelta::Added { entry });
    return deltas;
}

Task<std::unordered_map<ProjectFilePath, std::string>> readFileTexts(
    std::filesystem::path projectURL, std::set<ProjectFilePath> paths, std::stop_token stop)
{
    // The closure owns its path and set, as it runs on another thread. Every requested path gets
    // an entry, even when its text could not be read.
    auto read = [projectURL = std::move(projectURL), paths = std::move(paths)] {
        std::unordered_map<ProjectFilePath, std::string> texts;
        for (const auto& path : paths)
            texts.emplace(path, readText(projectURL, path));
        return texts;
    };
    co_return co_await runInBackground(std::move(read), std::move(stop));
}

} // namespace vorlix
