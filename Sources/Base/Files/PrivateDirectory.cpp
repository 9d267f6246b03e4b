#include "Base/Files/PrivateDirectory.h"

#include "Base/Files/FileSystemError.h"

#include <cerrno>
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
    if (::mkdir(path.c_str(), 0700) == 0)
        return;
    if (errno != EEXIST)
        throw FileSystemError("create the folder", path, errno);

    struct stat info {};
    if (::lstat(path.c_str(), &info) < 0)
        throw FileSystemError("inspect the folder", path, errno);
    if (!S_ISDIR(info.st_mode))
        throw FileSystemError("use the folder", path, "it is not a folder");
    if (info.st_uid != ::geteuid())
        throw FileSystemError("use the folder", path, "it belongs to another user");
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) < 0)
        throw FileSystemError("restrict the folder", path, errno);
}

} // namespace vorlix
