/*
 * Creates the bare repositories that the local service hosts, by running the git program as a
 * child process. Each step goes through run, which waits for git to end and turns any exit status
 * but 0 into an exception, so a sequence of steps stops at the first failure.
 */
#include "LocalService/Git/LocalGit.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Process/Process.h"

#include <QTemporaryDir>

#include <stdexcept>

namespace vorlix::LocalGit {

namespace fs = std::filesystem;

// The arguments must not be empty, as the error text names the first one. The -c settings stand
// before the subcommand and hold for this one call, so commits need no configured identity and no
// hooks run.
void run(const fs::path& folder, std::vector<std::string> arguments)
{
    std::vector<std::string> command { "git", "-c", "user.name=Vorlix", "-c", "user.email=local-service@localhost", "-c",
        "core.hooksPath=/dev/null" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = Process::runBlocking({ .arguments = command, .workingDirectory = folder });
    if (result.status != Process::ExitStatus::exited(0))
        throw std::runtime_error("git " + arguments.front() + " failed: " + result.standardError);
}

void createBare(const fs::path& repository)
{
    fs::create_directories(repository);
    run(repository, { "init", "-q", "--bare", "-b", "main" });
    run(repository, { "config", "http.receivepack", "true" });
}

void copyBare(const fs::path& source, const fs::path& repository)
{
    fs::create_directories(repository.parent_path());
    // Git runs in the parent because the target folder does not exist yet. With --no-local, git
    // sends the objects through its normal transport instead of copying or hard-linking the
    // source's files.
    run(repository.parent_path(), { "clone", "-q", "--bare", "--no-local", "--", source.string(), repository.string() });
    run(repository, { "config", "http.receivepack", "true" });
}

void createBareWithFiles(
    const fs::path& repository, const std::vector<std::pair<std::string, std::string>>& files, const std::string& message)
{
    createBare(repository);
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("no temporary folder to make " + repository.string() + " in");
    const fs::path folder = work.path().toStdString();
    run(folder, { "init", "-q", "-b", "main" });
    for (const auto& [path, text] : files) {
        fs::create_directories((folder / path).parent_path());
        AtomicFile::write(folder / path, text);
    }
    run(folder, { "add", "-A" });
    run(folder, { "commit", "-q", "-m", message });
    // The push runs inside the temporary folder, so a relative repository path would be looked up
    // from there.
    run(folder, { "push", "-q", repository.string(), "main" });
}

} // namespace vorlix::LocalGit
