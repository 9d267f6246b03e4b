#include "ProjectProtocol/Connection/AppClient.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Server/AppServer.h"

#include "AppServer/Server/AgentProvisioning.h"
#include "AppServer/Server/AppServerFileSystemError.h"
#include "AppServer/Open/StartupRecovery.h"
#include "Base/Async/Background.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/UUID.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vorlix {

namespace {

const Logger& importLogger()
{
    static const Logger logger("VorlixAppServer", "AppServer");
    return logger;
}

struct ImportOutcome {
    // For each moved item its old and then its new project-relative path.
    std::vector<ProjectFilePath> moved;
    std::vector<ProjectFilePath> copied;
    std::vector<AppServerFileSystemError::Failure> failures;
};

bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const auto& text = path.native();
    const auto& prefix = folder.native();
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 && text[prefix.size()] == '/';
}

// Agents write the project folder and may leave a link anywhere in it, or put one in place of
// a folder while an import runs. Every step below therefore works relative to a folder opened
// without following links, one component at a time from the project's own folder, and names
// only a single entry inside it.

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void fail(const char* operation, const std::filesystem::path& path, int error = errno)
{
    throw FileSystemError(operation, path, error);
}

// `folder` of the project, opened; its missing folders are made first when `create` says so.
// A link on the way fails (ELOOP or ENOTDIR), whatever it points at.
UniqueFd openFolder(const std::filesystem::path& root, const std::filesystem::path& folder, bool create)
{
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        fail("open", root);
    auto path = root;
    for (const auto& component : folder) {
        if (component.empty() || component == ".")
            continue;
        path /= component;
        if (!PathSafety::isSingleComponent(component.native()))
            throw FileSystemError("open", path, "it is not inside the project");
        if (create && ::mkdirat(fd.get(), component.c_str(), 0755) != 0 && errno != EEXIST)
            fail("create the folder", path);
        UniqueFd next(::openat(fd.get(), component.c_str(), folderFlags));
        if (!next)
            fail("open", path);
        fd = std::move(next);
    }
    return fd;
}

// Removes the entry and, for a folder, all it holds, never following a link.
void removeTree(int folder, const std::string& name, const std::filesystem::path& path)
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        fail("remove", path);
    if (S_ISDIR(status.st_mode)) {
        UniqueFd fd(::openat(folder, name.c_str(), folderFlags));
        if (!fd)
            fail("remove", path);
        std::vector<std::string> names;
        {
            UniqueFd copy(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
            DIR* listing = copy ? ::fdopendir(copy.get()) : nullptr;
            if (!listing)
                fail("remove", path);
            (void)copy.release(); // the listing owns it now
            while (auto* entry = ::readdir(listing)) {
                std::string entryName = entry->d_name;
                if (entryName != "." && entryName != "..")
                    names.push_back(std::move(entryName));
            }
            ::closedir(listing);
        }
        for (const auto& entryName : names)
            removeTree(fd.get(), entryName, path / entryName);
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
            fail("remove", path);
        return;
    }
    if (::unlinkat(folder, name.c_str(), 0) != 0)
        fail("remove", path);
}

void removeQuietly(int folder, const std::string& name, const std::filesystem::path& path)
{
    try {
        removeTree(folder, name, path);
    } catch (const FileSystemError& error) {
        if (error.errorNumber() != ENOENT)
            importLogger().error("Could not remove {}: {}", path.string(), error.description());
    }
}

void copyBytes(int from, int to, const std::filesystem::path& source)
{
    char buffer[64 * 1024];
    for (;;) {
        auto count = ::read(from, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            fail("copy", source);
        if (count == 0)
            return;
        for (ssize_t written = 0; written < count;) {
            auto step = ::write(to, buffer + written, static_cast<std::size_t>(count - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0)
                fail("copy", source);
            written += step;
        }
    }
}

// Copies `source` (a file, a link as the link itself, or a folder with all it holds) to the new
// entry `name` of `folder`. Anything else (a FIFO, a device) fails: it has no content to copy.
void copyTree(const std::filesystem::path& source, int folder, const std::string& name)
{
    struct stat status {};
    if (::lstat(source.c_str(), &status) != 0)
        fail("copy", source);
    const auto mode = status.st_mode & 07777 & ~(S_ISUID | S_ISGID);
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        auto target = std::filesystem::read_symlink(source, error);
        if (error)
            fail("copy", source, error.value());
        if (::symlinkat(target.c_str(), folder, name.c_str()) != 0)
            fail("copy", source);
    } else if (S_ISREG(status.st_mode)) {
        UniqueFd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!from)
            fail("copy", source);
        UniqueFd to(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!to)
            fail("copy", source);
        copyBytes(from.get(), to.get(), source);
        if (to.close() != 0)
            fail("copy", source);
    } else if (S_ISDIR(status.st_mode)) {
        if (::mkdirat(folder, name.c_str(), 0700) != 0)
            fail("copy", source);
        UniqueFd inner(::openat(folder, name.c_str(), folderFlags));
        if (!inner)
            fail("copy", source);
        std::error_code error;
        for (std::filesystem::directory_iterator it(source, error); !error && it != std::filesystem::directory_iterator();
             it.increment(error)) {
            const std::string entryName = it->path().filename().native();
            // Git refuses to track anything under a look-alike of its own folder, so one brought in
            // would stop every later commit of the project. A nested repository (".git" itself)
            // is one git knows how to leave alone.
            if (entryName != ".git" && ProjectFilePath::isRepositoryName(entryName))
                throw FileSystemError("copy", it->path(), "git refuses to track a file of this name");
            copyTree(it->path(), inner.get(), entryName);
        }
        if (error)
            fail("copy", source, error.value());
        if (::fchmod(inner.get(), mode) != 0)
            fail("copy", source);
    } else {
        throw FileSystemError("copy", source, "it is not a file, a folder or a link");
    }
}

// A hidden name beside `name` that nothing else uses.
std::string siblingOf(const std::string& name, std::string_view purpose)
{
    return "." + name + "." + std::string(purpose) + "-" + UUID::random().lowercased();
}

// Puts the complete item `ready` of `from` in place of `name` of `to`, in one step: an item
// already there trades places with it and is removed afterwards, so a failure leaves the old
// item where it was.
void placeOver(int from, const std::string& ready, int to, const std::string& name, const std::filesystem::path& destination)
{
    if (::renameat2(from, ready.c_str(), to, name.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EEXIST)
        fail("move", destination);
    if (::renameat2(from, ready.c_str(), to, name.c_str(), RENAME_EXCHANGE) != 0)
        fail("replace", destination);
    removeQuietly(from, ready, destination);
}

// `root` the project folder; `folder` (relative to it) holds the destination.
void placeItem(const std::filesystem::path& root, const std::filesystem::path& source, const std::filesystem::path& folder,
    const std::filesystem::path& destination, bool move)
{
    // Replacing a folder that holds the item would delete the item with it; putting a folder
    // inside itself would never end.
    if (isInside(source, destination))
        throw FileSystemError("replace", destination, "it contains the item being imported");
    if (isInside(destination, source))
        throw FileSystemError("import", source, "the destination lies inside it");

    const auto name = destination.filename().native();
    const auto target = openFolder(root, folder, true);
    if (move) {
        const auto from = openFolder(root, source.parent_path().lexically_relative(root), false);
        placeOver(from.get(), source.filename().native(), target.get(), name, destination);
        return;
    }
    const auto staged = siblingOf(name, StartupRecovery::importPurpose);
    try {
        copyTree(source, target.get(), staged);
        placeOver(target.get(), staged, target.get(), name, destination);
    } catch (...) {
        removeQuietly(target.get(), staged, destination.parent_path() / staged);
        throw;
    }
}

ImportOutcome importItems(const std::filesystem::path& projectFolder, const std::vector<std::filesystem::path>& urls,
    const ProjectFilePath& directory, const std::stop_token& stop)
{
    ImportOutcome outcome;
    auto root = projectFolder.lexically_normal();
    if (!root.has_filename() && root.has_relative_path())
        root = root.parent_path();
    // The prefix ends with "/", so a sibling folder whose name merely begins with the
    // project's is not taken for part of it.
    const std::string rootPrefix = root.native() + "/";
    // A folder outside the project, by its text or through a link, takes nothing.
    const bool beneath = directory.resolvedBeneath(root).has_value();

    for (const auto& url : urls) {
        if (stop.stop_requested())
            break;
        if (url.empty())
            continue;
        std::filesystem::path source;
        try {
            source = std::filesystem::absolute(url).lexically_normal();
        } catch (const std::filesystem::filesystem_error& error) {
            outcome.failures.push_back({ url, std::make_exception_ptr(FileSystemError("import", url, error.code().value())) });
            continue;
        }
        if (!source.has_filename() && source.has_relative_path())
            source = source.parent_path();
        const auto name = source.filename().native();
        if (name.empty() || name == "." || name == "..")
            continue;
        if (!beneath) {
            outcome.failures.push_back(
                { source, std::make_exception_ptr(FileSystemError("import", root / directory.systemPath(), "it is not inside the project")) });
            continue;
        }

        const ProjectFilePath relative(directory.isRoot() ? name : directory.rawValue() + "/" + name);
        const auto destination = (root / relative.systemPath()).lexically_normal();
        if (destination == source)
            continue;

        const bool inside = source.native().starts_with(rootPrefix);
        // Neither taken out of the repository nor put over it or into it: it holds no project file.
        if (relative.namesRepository() || (inside && ProjectFilePath(source.native().substr(rootPrefix.size())).namesRepository())) {
            outcome.failures.push_back(
                { source, std::make_exception_ptr(FileSystemError("import", source, "the project's repository holds no project files")) });
            continue;
        }
        try {
            placeItem(root, source, directory.systemPath(), destination, inside);
        } catch (...) {
            outcome.failures.push_back({ source, std::current_exception() });
            continue;
        }
        if (inside) {
            outcome.moved.emplace_back(source.native().substr(rootPrefix.size()));
            outcome.moved.push_back(relative);
        } else {
            outcome.copied.push_back(relative);
        }
    }
    return outcome;
}

// The file work of one import, as the worker runs it.
struct ImportJob {
    std::filesystem::path projectFolder;
    std::vector<std::filesystem::path> urls;
    ProjectFilePath directory;
    std::stop_token stop;

    ImportOutcome operator()() const { return importItems(projectFolder, urls, directory, stop); }
};

Task<> runImport(QPointer<ProjectFiles> files, AgentProject::ID projectID, std::optional<ImportJob> job)
{
    if (!job)
        throw AppServerFileSystemError::projectDirectoryUnavailable();
    const auto directory = job->directory;
    const auto stop = job->stop;
    // Not stoppable from outside once started: whatever the worker did must be reported.
    auto outcome = co_await runInBackground(std::move(*job));
    if (files) {
        if (!outcome.moved.empty())
            files->noteFilesMoved(projectID, std::move(outcome.moved), directory);
        if (!outcome.copied.empty())
            files->noteFilesAdded(projectID, std::move(outcome.copied));
    }
    if (!outcome.failures.empty())
        throw AppServerFileSystemError::importFailed(std::move(outcome.failures));
    checkCancellation(stop);
}

// The in-process server's project folders, reached while the server's folders and project files
// are there.
class AppServerLocalFiles : public LocalProjectFiles {
public:
    AppServerLocalFiles(QPointer<AgentProvisioning> folders, QPointer<ProjectFiles> files)
        : m_folders(std::move(folders))
        , m_files(std::move(files))
    {
    }

    std::optional<std::filesystem::path> lexicalAbsolutePath(const AgentProject::ID& projectID, const ProjectFilePath& path) const override;
    Task<> importFiles(AgentProject::ID projectID, std::vector<std::filesystem::path> urls, ProjectFilePath directory,
        std::stop_token stop = {}) const override;

private:
    QPointer<AgentProvisioning> m_folders;
    QPointer<ProjectFiles> m_files;
};

} // namespace

std::optional<std::filesystem::path> AppServerLocalFiles::lexicalAbsolutePath(
    const AgentProject::ID& projectID, const ProjectFilePath& path) const
{
    if (!m_folders || !PathSafety::isLexicallyBeneath(path.rawValue()))
        return std::nullopt;
    try {
        auto folder = m_folders->projectDirectoryURL(projectID);
        return path.isRoot() ? folder : folder / path.systemPath();
    } catch (const FileSystemError&) {
        return std::nullopt;
    }
}

Task<> AppServerLocalFiles::importFiles(
    AgentProject::ID projectID, std::vector<std::filesystem::path> urls, ProjectFilePath directory, std::stop_token stop) const
{
    std::optional<ImportJob> job;
    if (auto folder = lexicalAbsolutePath(projectID, ProjectFilePath::root()))
        job = ImportJob { std::move(*folder), std::move(urls), std::move(directory), std::move(stop) };
    return runImport(m_files, std::move(projectID), std::move(job));
}

std::shared_ptr<LocalProjectFiles> AppServer::localProjectFiles()
{
    return std::make_shared<AppServerLocalFiles>(m_agentProvisioning.get(), m_projectFiles.get());
}

} // namespace vorlix
