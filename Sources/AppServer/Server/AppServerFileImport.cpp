#include "AppServer/Connection/AppClient.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Server/AppServerFileSystemError.h"
#include "Base/Async/Background.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/UUID.h"
#include "Base/Files/FileSystemError.h"

#include <functional>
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

// Runs one file-system step, turning the library's failure into ours with the step's name.
void step(const char* operation, const std::filesystem::path& path, const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::filesystem::filesystem_error& error) {
        throw FileSystemError(operation, path, error.code().value());
    }
}

// A hidden name beside `destination` that nothing else uses.
std::filesystem::path siblingOf(const std::filesystem::path& destination, std::string_view purpose)
{
    return destination.parent_path() / ("." + destination.filename().string() + "." + std::string(purpose) + "-" + UUID::random().lowercased());
}

void removeQuietly(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Puts `ready` (already complete, in the destination's folder) in place of `destination`. The
// item it replaces is set aside first and only removed once the new one is in place, so a
// failure leaves the old item where it was.
void renameOver(const std::filesystem::path& ready, const std::filesystem::path& destination)
{
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(destination, missing))) {
        step("move", ready, [&] { std::filesystem::rename(ready, destination); });
        return;
    }
    const auto aside = siblingOf(destination, "replaced");
    step("replace", destination, [&] { std::filesystem::rename(destination, aside); });
    try {
        step("move", ready, [&] { std::filesystem::rename(ready, destination); });
    } catch (...) {
        std::error_code restoring;
        std::filesystem::rename(aside, destination, restoring);
        throw;
    }
    std::error_code removing;
    std::filesystem::remove_all(aside, removing);
    if (removing)
        importLogger().error("Could not remove the replaced item {}: {}", aside.string(), removing.message());
}

void placeItem(const std::filesystem::path& source, const std::filesystem::path& destination, bool move)
{
    // Replacing a folder that holds the item would delete the item with it; putting a folder
    // inside itself would never end.
    if (isInside(source, destination))
        throw FileSystemError("replace", destination, "it contains the item being imported");
    if (isInside(destination, source))
        throw FileSystemError("import", source, "the destination lies inside it");

    step("create the folder", destination.parent_path(), [&] { std::filesystem::create_directories(destination.parent_path()); });
    if (move) {
        renameOver(source, destination);
        return;
    }
    const auto staged = siblingOf(destination, "import");
    try {
        step("copy", source, [&] {
            std::filesystem::copy(source, staged, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
        });
        renameOver(staged, destination);
    } catch (...) {
        removeQuietly(staged);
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

        const ProjectFilePath relative(directory.isRoot() ? name : directory.rawValue() + "/" + name);
        const auto destination = (root / relative.systemPath()).lexically_normal();
        if (destination == source)
            continue;

        const bool inside = source.native().starts_with(rootPrefix);
        try {
            placeItem(source, destination, inside);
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

Task<> runImport(QPointer<AppServer> server, AgentProject::ID projectID, std::optional<ImportJob> job)
{
    if (!job)
        throw AppServerFileSystemError::projectDirectoryUnavailable();
    const auto directory = job->directory;
    const auto stop = job->stop;
    // Not stoppable from outside once started: whatever the worker did must be reported.
    auto outcome = co_await runInBackground(std::move(*job));
    if (server) {
        if (!outcome.moved.empty())
            server->noteFilesMoved(projectID, std::move(outcome.moved), directory);
        if (!outcome.copied.empty())
            server->noteFilesAdded(projectID, std::move(outcome.copied));
    }
    if (!outcome.failures.empty())
        throw AppServerFileSystemError::importFailed(std::move(outcome.failures));
    checkCancellation(stop);
}

} // namespace

std::optional<std::filesystem::path> AppServerFileSystemInfo::absolutePath(const ProjectFilePath& path) const
{
    if (!server)
        return std::nullopt;
    try {
        auto folder = server->projectDirectoryURL(projectID);
        return path.isRoot() ? folder : folder / path.systemPath();
    } catch (const FileSystemError&) {
        return std::nullopt;
    }
}

Task<> AppServerFileSystemInfo::importFiles(std::vector<std::filesystem::path> urls, ProjectFilePath directory, std::stop_token stop) const
{
    std::optional<ImportJob> job;
    if (auto folder = absolutePath(ProjectFilePath::root()))
        job = ImportJob { std::move(*folder), std::move(urls), std::move(directory), std::move(stop) };
    return runImport(server, projectID, std::move(job));
}

// The turn lifecycle commits the files and reminds the agent; the core only delivers the news.
void AppServer::noteFilesAdded(const AgentProject::ID&, std::vector<ProjectFilePath>)
{ }

void AppServer::noteFilesMoved(const AgentProject::ID&, std::vector<ProjectFilePath>, ProjectFilePath)
{ }

} // namespace vorlix
