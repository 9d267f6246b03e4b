#include "AppServer/Open/ProjectFolderClone.h"

#include "Base/Files/FileSystemError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// Moves the entry at `path` to a fresh hidden sibling of its own and answers where it went.
fs::path setAside(const fs::path& path, const fs::path& projectFolder)
{
    std::string pattern = (projectFolder.parent_path() / (std::string(ProjectFolderClone::setAsidePrefix) + projectFolder.filename().string()
                                                              + "-XXXXXX"))
                              .string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // A folder of our own made under a unique name: the rename below replaces it, empty, at once.
    if (!::mkdtemp(name.data()))
        throw FileSystemError("create the folder to set aside", pattern, errno);
    const fs::path target(name.data());
    if (::rename(path.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::rmdir(target.c_str());
        throw FileSystemError("set aside", path, error);
    }
    return target;
}

bool entryExists(const fs::path& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace

fs::path ProjectFolderClone::cloneFolder(const fs::path& projectFolder)
{
    return projectFolder.parent_path() / (std::string(clonePrefix) + projectFolder.filename().string());
}

Task<> ProjectFolderClone::clone(
    AgentProjectGitRepository repository, std::string remoteURL, fs::path projectFolder, Logger logger, std::stop_token stop)
{
    const auto staging = cloneFolder(projectFolder);
    std::error_code error;
    fs::create_directories(projectFolder.parent_path(), error);
    if (error)
        throw FileSystemError("create", projectFolder.parent_path(), error.value());
    if (entryExists(staging)) {
        const auto moved = setAside(staging, projectFolder);
        logger.error("Set aside the unfinished clone of {} as {}", projectFolder.filename().string(), moved.filename().string());
    }
    if (::mkdir(staging.c_str(), 0755) != 0)
        throw FileSystemError("create", staging, errno);

    GitRepository stagingRepository(staging, repository.repo.httpHeaders, repository.repo.httpHeaderOrigin);
    stagingRepository.transferStallTime = repository.repo.transferStallTime;
    repository.repo = std::move(stagingRepository);
    co_await repository.clone(std::move(remoteURL), std::move(stop));

    // rename() puts a folder in the place of an empty one at once; one with entries (hidden
    // ones, or a file written meanwhile) goes aside first.
    if (::rename(staging.c_str(), projectFolder.c_str()) == 0)
        co_return;
    if (errno != ENOTEMPTY && errno != EEXIST)
        throw FileSystemError("move the clone into place at", projectFolder, errno);
    const auto moved = setAside(projectFolder, projectFolder);
    logger.error("Set aside the earlier contents of {} as {}", projectFolder.filename().string(), moved.filename().string());
    if (::rename(staging.c_str(), projectFolder.c_str()) != 0)
        throw FileSystemError("move the clone into place at", projectFolder, errno);
}

} // namespace vorlix
