/*
 * Makes folders with mode 0700 and throws when one cannot be had. create() vets a last folder that
 * already exists by owner and mode, while createMissing() accepts existing folders unvetted and
 * only makes the rest.
 */
#include "Base/Files/PrivateDirectory.h"

#include "Base/Files/FileSystemError.h"
#include "Base/Files/UniqueFd.h"

#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

void PrivateDirectory::create(const std::filesystem::path& path)
{
    std::error_code error;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), error);
        if (error)
            throw FileSystemError("create the folder", path.parent_path(), error.value());
    }
    // mkdir fails on any existing entry, even a link, so success means the folder is new and needs
    // none of the checks below.
    if (::mkdir(path.c_str(), 0700) == 0)
        return;
    if (errno != EEXIST)
        throw FileSystemError("create the folder", path, errno);

    // Checked and narrowed through one descriptor that refuses a link, so nothing swapped in
    // after the check can redirect the change of mode.
    const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int fd = folder.get();
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            throw FileSystemError("use the folder", path, "it is not a folder");
        throw FileSystemError("open the folder", path, errno);
    }
    struct stat info { };
    if (::fstat(fd, &info) < 0)
        throw FileSystemError("inspect the folder", path, errno);
    if (info.st_uid != ::geteuid())
        throw FileSystemError("use the folder", path, "it belongs to another user");
    // Only group and other bits count: 0755 & 077 is 055, so the mode is narrowed, while 0500
    // gives 0 and stays.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) < 0)
        throw FileSystemError("restrict the folder", path, errno);
}

void PrivateDirectory::createMissing(const std::filesystem::path& path)
{
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    // Collects from the deepest folder upwards: with only /a present, /a/b/c yields /a/b/c, then
    // /a/b. They are made in reverse, since mkdir needs the parent first.
    for (auto folder = path; !folder.empty(); folder = folder.parent_path()) {
        if (std::filesystem::exists(folder, error))
            break;
        missing.push_back(folder);
        if (folder == folder.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another writer may make the same folder meanwhile: one that exists is no failure.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            throw FileSystemError("create the folder", *it, errno);
    }
    // mkdir reports EEXIST for a file too, so this check is what tells a folder from a file. It
    // follows links, unlike create().
    if (!std::filesystem::is_directory(path, error))
        throw FileSystemError("use the folder", path, "it is not a folder");
}

} // namespace vorlix
