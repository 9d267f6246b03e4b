#include "AppServer/Repository/AgentProjectGitRepository.h"

#include "AppServer/Repository/FileTrash.h"
#include "AppServer/Repository/GitFailureClassification.h"
#include "AppServer/Repository/GitOperationTask.h"
#include "AppServer/Repository/RepositoryPreparation.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Sleep.h"
#include "Base/Files/PathSafety.h"
#include "Base/Logging/Logger.h"
#include "Base/Text/Text.h"
#include "Base/Text/VisibleLine.h"
#include "Foundation/Utilities/TaggedText.h"


#include <string>

namespace vorlix {

using namespace GitFailureClassification;


const Logger& AgentProjectGitRepository::logger()
{
    static const Logger instance("VorlixAppServer", "AgentProjectGitRepository");
    return instance;
}

AgentProjectGitRepository::AgentProjectGitRepository(
    GitRepository repository, std::optional<std::string> email, bool imported, DidPushToRemote didPush)
    : repo(std::move(repository))
    , sessionEmail(std::move(email))
    , isImportedRepository(imported)
    , didPushToRemote(std::move(didPush))
{ }

std::vector<GitCommit> AgentProjectGitRepository::RestoreTimeline::commits() const
{
    std::vector<GitCommit> result;
    result.reserve(entries.size());
    for (const auto& entry : entries)
        result.push_back(entry.commit);
    return result;
}

std::optional<GitCommit::ID> AgentProjectGitRepository::RestoreTimeline::futureCommitID() const
{
    for (const auto& entry : entries) {
        if (entry.isFuture)
            return entry.commit.id;
    }
    return std::nullopt;
}

namespace {

std::vector<std::string> pathTexts(const std::vector<ProjectFilePath>& paths)
{
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const auto& path : paths)
        texts.push_back(path.rawValue());
    return texts;
}

std::vector<ProjectFilePath> projectPaths(const std::vector<std::string>& texts)
{
    std::vector<ProjectFilePath> paths;
    paths.reserve(texts.size());
    for (const auto& text : texts)
        paths.emplace_back(text);
    return paths;
}

} // namespace

std::optional<std::string> AgentProjectGitRepository::commitTitle(std::string_view text)
{
    auto contents = extractTaggedContent("commit_title", text);
    if (!contents)
        return std::nullopt;
    auto title = visibleLine(*contents, commitTitleLength, commitTitleBytes);
    if (title.empty())
        return std::nullopt;
    return title;
}

std::string AgentProjectGitRepository::fileNamesText(const std::vector<ProjectFilePath>& paths)
{
    // The short list form of English, which commits and the agent's reminders share.
    const auto names = ProjectFilePath::distinctNames(paths);
    std::string result;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            result += names.size() == 2 ? " & " : (i + 1 == names.size() ? ", & " : ", ");
        result += names[i];
    }
    return result;
}

std::string AgentProjectGitRepository::fileCommitMessage(std::string_view verb, const std::vector<ProjectFilePath>& paths)
{
    return std::string(verb) + " " + fileNamesText(paths);
}

std::string AgentProjectGitRepository::moveCommitMessage(const std::vector<ProjectFilePath>& paths, const ProjectFilePath& targetDirectory)
{
    auto names = fileNamesText(paths);
    if (auto folder = targetDirectory.lastComponent())
        return "Move " + names + " to " + *folder + "/";
    return "Move " + names + " to project root";
}

void AgentProjectGitRepository::trashFiles(const std::vector<ProjectFilePath>& paths, const std::filesystem::path& projectDirectoryURL)
{
    for (const auto& path : paths) {
        // The path's folder must lie inside the project; the file itself is moved as it is (a
        // link goes, not what it points at), unless it is a link that points outside. Only an
        // entry strictly beneath the root: "." or "x/." would take a whole folder, the project's
        // own included.
        auto name = path.lastComponent();
        auto folder = path.parent().value_or(ProjectFilePath::root()).removableBeneath(projectDirectoryURL);
        if (!name || !PathSafety::isSingleComponent(*name) || !folder || !path.removableBeneath(projectDirectoryURL)) {
            logger().error("Not moving \"{}\" to the Trash: it is not inside the project", path.description());
            continue;
        }
        try {
            FileTrash::trashItem(*folder / *name);
        } catch (const std::exception& error) {
            logger().error("Could not move \"{}\" to the Trash: {}", path.description(), error.what());
        }
    }
}

Task<> AgentProjectGitRepository::configureCommitIdentity(Self self, std::stop_token stop)
{
    co_await RepositoryPreparation::prepare(self.repo, self.sessionEmail, RepositoryPreparation::Placement::ownTopLevel, std::move(stop));
}

Task<AgentProjectGitRepository::HeadState> AgentProjectGitRepository::headState(Self self, std::stop_token stop)
{
    std::string output;
    try {
        output = co_await self.repo.branch(true, stop);
    } catch (const GitError& error) {
        if (!isMissingCommitError(error))
            throw;
        co_return HeadState {};
    }
    if (auto branch = trimmed(output); !branch.empty())
        co_return HeadState { .branch = std::move(branch), .isDetached = false };
    bool detached = false;
    try {
        co_await self.repo.revParseVerify("HEAD", std::move(stop));
        detached = true;
    } catch (const GitError& error) {
        if (!isMissingCommitError(error))
            throw;
    }
    co_return HeadState { .branch = std::nullopt, .isDetached = detached };
}

Task<std::optional<std::string>> AgentProjectGitRepository::branchName(Self self, std::stop_token stop)
{
    auto branch = trimmed(co_await self.repo.branch(true, std::move(stop)));
    if (branch.empty())
        co_return std::nullopt;
    co_return branch;
}

Task<std::string> AgentProjectGitRepository::restoreSourceBranch(Self self, std::stop_token stop)
{
    if (!self.isImportedRepository)
        co_return std::string(projectBranch);
    if (auto remembered = co_await self.repo.configValue(std::string(restoreSourceBranchKey), stop))
        co_return std::move(*remembered);
    if (auto current = co_await branchName(self, std::move(stop)))
        co_return std::move(*current);
    co_return std::string(projectBranch);
}

Task<> AgentProjectGitRepository::rememberRestoreSourceBranch(Self self, std::stop_token stop)
{
    if (!self.isImportedRepository)
        co_return;
    if (auto current = co_await branchName(self, stop))
        co_await self.repo.setConfigValue(std::string(restoreSourceBranchKey), *current, std::move(stop));
}

Task<AgentProjectGitRepository::StagedTree> AgentProjectGitRepository::stageWholeTree(Self self, bool skipWhenClean, std::stop_token stop)
{
    if (stop.stop_requested())
        co_return StagedTree {};
    co_await configureCommitIdentity(self);
    if (stop.stop_requested())
        co_return StagedTree {};
    auto head = co_await headState(self);
    if (head.isDetached || stop.stop_requested())
        co_return StagedTree {};
    // Already on "main" (as nearly always, made or still unborn), there is nothing to make or
    // switch to: a checkout would change nothing but still refresh the whole index.
    if (!self.isImportedRepository && head.branch != projectBranch) {
        // Made when missing, and then it is the one checked out already.
        co_await self.repo.createBranchIfMissing(std::string(projectBranch));
        if (stop.stop_requested())
            co_return StagedTree {};
        const auto current = co_await branchName(self);
        if (current != projectBranch) {
            try {
                co_await self.repo.checkout(std::string(projectBranch));
            } catch (const GitError& error) {
                // "main" was just made on a repository without commits: nothing to switch to.
                if (!isUnmatchedPathspecError(error, { "pathspec", "main", "did not match any file" }))
                    throw;
            }
        }
        if (stop.stop_requested())
            co_return StagedTree {};
    } else if (stop.stop_requested()) {
        co_return StagedTree {};
    }
    if (skipWhenClean) {
        // One status answers what the add, its submodule listing and the index listing after it
        // would: on a clean tree (what an open nearly always finds) there is nothing to stage.
        const bool clean = co_await self.repo.isWorkingTreeClean(stop);
        if (clean)
            co_return StagedTree {};
    }
    // A file an agent's own shell made under a name git refuses (".git ", "GIT~1") would
    // otherwise stop this commit and every later one: git leaves it out and takes the rest.
    const GitRepository::AddOptions everything { .all = true, .ignoreErrors = true };
    std::vector<std::string> wholeTree;
    bool stopped = false;
    bool complete = true;
    try {
        // Over a large tree this is the long step: a stop kills it, and git leaves the index as
        // it was.
        complete = co_await self.repo.add(std::move(wholeTree), everything, stop);
    } catch (const std::exception& error) {
        if (!isCancellation(error))
            throw;
        stopped = true;
    }
    if (stopped || stop.stop_requested())
        co_return StagedTree {};
    StagedTree result { .staged = true };
    // What the index still lacks after adding everything is what git refused.
    if (!complete)
        result.leftOut = co_await self.repo.unstagedPaths(stop);
    co_return result;
}

bool AgentProjectGitRepository::isConcludingAnOperation(const std::filesystem::path& folder)
{
    for (const char* name : { "MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD" }) {
        std::error_code error;
        auto status = std::filesystem::symlink_status(folder / ".git" / name, error);
        if (status.type() != std::filesystem::file_type::not_found)
            return true;
    }
    // A ".git" that is no folder of its own keeps those files elsewhere: assume one is.
    std::error_code error;
    return !std::filesystem::is_directory(std::filesystem::symlink_status(folder / ".git", error));
}

Task<> AgentProjectGitRepository::deleteFutureRef(Self self)
{
    try {
        co_await self.repo.deleteRef(std::string(futureRef));
    } catch (const GitError& error) {
        if (!error.as<GitError::CommandFailed>())
            throw;
    }
}

Task<std::vector<ProjectFilePath>> AgentProjectGitRepository::commitTurn(
    Self self, std::optional<std::string> commitMessage, std::stop_token stop)
{
    const bool concluding = isConcludingAnOperation(self.repo.directoryURL());
    const auto staged = co_await stageWholeTree(self, !commitMessage && !concluding, stop);
    if (!staged.staged)
        co_return std::vector<ProjectFilePath> {};
    auto leftOut = projectPaths(staged.leftOut);
    // Nothing staged: commit says so itself, which after a reply (nearly always with changes)
    // spares a listing of the index. Without one (what an open finds left uncommitted, nearly
    // always nothing) the listing is the cheaper question; and while a merge, cherry-pick or
    // revert is under way commit would record one with no change, so the listing decides.
    if (!commitMessage || concluding) {
        const auto names = co_await self.repo.stagedFileNames();
        if (names.empty())
            co_return leftOut;
    }
    std::optional<std::string> title;
    if (commitMessage)
        title = commitTitle(*commitMessage);
    try {
        co_await self.repo.commit(title.value_or(std::string(defaultCommitMessage)), false, GitRepository::GPGSign::disabled);
    } catch (const GitError& error) {
        if (!error.isNothingToCommit())
            throw;
        co_return leftOut;
    }
    co_await deleteFutureRef(self);
    co_return leftOut;
}

Task<bool> AgentProjectGitRepository::commitFiles(Self self, std::vector<std::string> paths, UnmatchedPaths unmatched,
    std::function<void()> beforeStaging, CommitMessageFor message, std::stop_token stop)
{
    if (paths.empty())
        co_return false;
    co_await configureCommitIdentity(self, stop);
    if ((co_await headState(self, stop)).isDetached)
        co_return false;
    if (!self.isImportedRepository)
        co_await self.repo.createBranchIfMissing(std::string(projectBranch), stop);
    // Files already moved to the Trash are committed as gone whatever the stop says, so that
    // HEAD and the working tree do not part.
    const auto stepStop = beforeStaging ? std::stop_token() : stop;
    if (beforeStaging) {
        checkCancellation(stop);
        beforeStaging();
    }
    // One add per path, so that each path git does not know can be skipped by itself.
    std::vector<std::string> staged;
    for (const auto& path : paths) {
        try {
            std::vector<std::string> pathspec { path };
            co_await self.repo.add(std::move(pathspec), {}, stepStop);
            staged.push_back(path);
        } catch (const GitError& error) {
            if (unmatched == UnmatchedPaths::fail || !isUnmatchedPathspecError(error, { "pathspec", "did not match any files" }))
                throw;
        }
    }
    bool committed = true;
    try {
        co_await self.repo.commit(message(staged), false, GitRepository::GPGSign::disabled, stepStop);
    } catch (const GitError& error) {
        if (!error.isNothingToCommit())
            throw;
        committed = false;
    }
    if (committed)
        co_await deleteFutureRef(self);
    checkCancellation(stop);
    co_return committed;
}

Task<std::vector<ProjectFilePath>> AgentProjectGitRepository::commitCompletedTurn(
    std::optional<std::string> commitMessage, std::stop_token stop) const
{
    return raisingOperationErrors(commitTurn(*this, std::move(commitMessage), std::move(stop)));
}

Task<bool> AgentProjectGitRepository::commitAddedFiles(std::vector<ProjectFilePath> paths, std::stop_token stop) const
{
    return raisingOperationErrors(commitFiles(*this, pathTexts(paths), UnmatchedPaths::fail, {},
        [](const std::vector<std::string>& staged) { return fileCommitMessage("Add", projectPaths(staged)); }, std::move(stop)));
}

Task<bool> AgentProjectGitRepository::commitMovedFiles(
    std::vector<ProjectFilePath> paths, ProjectFilePath targetDirectory, std::stop_token stop) const
{
    auto message = moveCommitMessage(paths, targetDirectory);
    return raisingOperationErrors(commitFiles(*this, pathTexts(paths), UnmatchedPaths::fail, {},
        [message](const std::vector<std::string>&) { return message; }, std::move(stop)));
}

Task<bool> AgentProjectGitRepository::commitDeletedFiles(
    std::vector<ProjectFilePath> paths, std::filesystem::path projectDirectoryURL, std::stop_token stop) const
{
    auto trash = [paths, projectDirectoryURL] { trashFiles(paths, projectDirectoryURL); };
    return raisingOperationErrors(commitFiles(*this, pathTexts(paths), UnmatchedPaths::skip, std::move(trash),
        [](const std::vector<std::string>& staged) { return fileCommitMessage("Delete", projectPaths(staged)); }, std::move(stop)));
}

Task<std::optional<std::string>> AgentProjectGitRepository::currentBranchName(std::stop_token stop) const
{
    return raisingOperationErrors(branchName(*this, std::move(stop)));
}

Task<std::optional<std::string>> AgentProjectGitRepository::headSHA(std::stop_token stop) const
{
    const auto self = *this;
    // No repository, or one without commits: no head, as after any other failure; a stop
    // passes on.
    std::optional<std::string> head = co_await ignoringFailure(self.repo.revParseVerify("HEAD", std::move(stop)));
    co_return head;
}

namespace {

Task<bool> historyAnswer(GitRepository repo, std::stop_token stop)
{
    auto accepted = [](const GitError& error) { return isNotRepositoryError(error) || isMissingCommitError(error); };
    // A folder prepared for commits and untouched since is a work tree: after a turn's commit
    // only HEAD is left to ask about, and that is read from the files.
    if (!RepositoryPreparation::isPreparedTopLevel(repo.directoryURL())) {
        try {
            if (!co_await repo.isInsideWorkTree(stop))
                co_return false;
        } catch (const GitError& error) {
            if (!accepted(error))
                throw;
            co_return false;
        }
    }
    try {
        co_await repo.revParseVerify("HEAD", std::move(stop));
    } catch (const GitError& error) {
        if (!accepted(error))
            throw;
        co_return false;
    }
    co_return true;
}

} // namespace

Task<bool> AgentProjectGitRepository::hasCommittedHistory(std::stop_token stop) const
{
    return raisingOperationErrors(historyAnswer(repo, std::move(stop)));
}

} // namespace vorlix
