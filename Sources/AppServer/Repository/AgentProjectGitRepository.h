#pragma once

#include "ProjectProtocol/Protocol/DefaultBranchUpdateStatus.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "AppServer/Repository/BranchPublishing.h"
#include "Base/Async/Task.h"
#include "Foundation/Git/GitCommit.h"
#include "Foundation/Git/GitRepository.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

class Logger;

// One project's own git repository, as the project server reads and writes it: every agent
// turn and every file the user adds, moves or deletes becomes a commit; the restore timeline
// previews and applies earlier commits without losing the later ones; the remote "origin" is
// cloned from, pushed to and brought in. Everything it knows lives in the repository (HEAD,
// branches, "refs/vorlix/restore-future", the local configuration), nothing in memory but
// which folders this process has already made ready for commits (RepositoryPreparation).
//
// A plain value: copies share only the folder. Operations run their git children one after
// another and are not guarded against each other: the server runs one at a time per project.
// Failures reach callers as GitOperationError; git's answers that only mean "nothing to do"
// are read as such (GitFailureClassification).
//
// Stops: a stop kills the git child that is running (with everything it started) and ends the
// operation in CancelledError. Git asked to end removes its own lock files, and it writes the
// index, refs and configuration whole or not at all, so a killed step leaves them as they were.
// A step that rewrites the working tree (checkout, reset, clean) is the exception: killed, it
// would leave the files half switched while HEAD and the index still name the old commit. So
// such a step runs to its end, as does every step after the first that changed HEAD or the
// tree, and the stop ends the operation right afterwards: the repository is either as before
// or as after. Staging a turn is the other exception: a stop there stages nothing and is no
// failure.
class AgentProjectGitRepository {
public:
    struct RestoreTimeline {
        struct Entry {
            GitCommit commit;
            // The kept future tip, newer than the branch; only ever the first entry.
            bool isFuture = false;
            bool operator==(const Entry&) const = default;
        };
        // Newest first: an optional future entry, then the restore source branch's commits.
        std::vector<Entry> entries;
        std::optional<GitCommit::ID> headCommitID;
        // HEAD is at a commit but no branch is checked out: a preview is in progress.
        bool isDetachedHead = false;

        std::vector<GitCommit> commits() const;
        std::optional<GitCommit::ID> futureCommitID() const;
        static RestoreTimeline empty() { return {}; }
        bool operator==(const RestoreTimeline&) const = default;
    };

    // Awaited after a successful push of the project branch or of a work branch.
    using DidPushToRemote = std::function<Task<>()>;

    static constexpr std::string_view projectBranch = "main";
    static constexpr std::string_view remoteName = "origin";
    static constexpr std::string_view futureRef = "refs/vorlix/restore-future";
    static constexpr std::string_view restoreBranchPrefix = BranchPublishing::restoreBranchPrefix;
    static constexpr std::string_view restoreSourceBranchKey = "vorlix.restoreSourceBranch";
    static constexpr std::string_view defaultCommitMessage = "Automatic commit of user-requested changes";
    static constexpr std::string_view previewChangesMessage = "Changes made while previewing an earlier version";

    explicit AgentProjectGitRepository(GitRepository repo, std::optional<std::string> sessionEmail = std::nullopt,
        bool isImportedRepository = false, DidPushToRemote didPushToRemote = {});

    GitRepository repo;
    std::optional<std::string> sessionEmail;
    bool isImportedRepository = false;
    DidPushToRemote didPushToRemote;

    const std::vector<std::string>& httpHeaders() const { return repo.httpHeaders; }
    void setHttpHeaders(std::vector<std::string> headers) { repo.httpHeaders = std::move(headers); }

    // Commits and questions.

    // Stages the whole working tree for a turn (on "main" unless imported) and commits it with
    // the title found between "<commit_title>" tags of the reply, else the default message.
    // Nothing changed, a preview in progress or a stop: no commit. A file git refuses (a name
    // it takes for its own folder on some file system, say) stays out of the commit, which
    // still takes everything else; the answer lists those left out (none, nearly always).
    Task<std::vector<ProjectFilePath>> commitCompletedTurn(std::optional<std::string> commitMessage, std::stop_token stop = {}) const;
    // Each answers whether a commit was made; false for no paths and during a preview.
    Task<bool> commitAddedFiles(std::vector<ProjectFilePath> paths, std::stop_token stop = {}) const;
    Task<bool> commitMovedFiles(std::vector<ProjectFilePath> paths, ProjectFilePath targetDirectory, std::stop_token stop = {}) const;
    // Moves each file to the Trash first; paths git never tracked are skipped.
    Task<bool> commitDeletedFiles(
        std::vector<ProjectFilePath> paths, std::filesystem::path projectDirectoryURL, std::stop_token stop = {}) const;
    Task<std::optional<std::string>> currentBranchName(std::stop_token stop = {}) const;
    // Never fails: absent for any failure.
    Task<std::optional<std::string>> headSHA(std::stop_token stop = {}) const;
    // Creates nothing: false for a folder that is no repository, or one without commits.
    Task<bool> hasCommittedHistory(std::stop_token stop = {}) const;

    // Restore timeline.

    // At most max(maxCount, 1) commits of the restore source branch, newest first. A folder that
    // is no repository yet gives an empty timeline and is left as it is.
    Task<RestoreTimeline> restoreTimeline(int maxCount, std::stop_token stop = {}) const;
    // Uncommitted work on the branch is committed first; work left from a preview before is
    // kept on a restore branch.
    Task<> startRestorePreview(GitCommit::ID commitID, std::stop_token stop = {}) const;
    Task<> cancelRestorePreview(std::stop_token stop = {}) const;
    Task<> applyRestore(std::stop_token stop = {}) const;
    Task<> checkout(std::string branch, std::stop_token stop = {}) const;

    // Remote "origin".

    // Into the (empty) project folder; then writes the commit identity.
    Task<> clone(std::string remoteURL, std::stop_token stop = {}) const;
    Task<> configureRemote(std::string url, std::stop_token stop = {}) const;
    // Pushes "main" and the restore branches. A remote "main" with commits the local one lacks
    // is not overwritten blindly: its tip is kept as a restore branch (pushed too) and only
    // then replaced, under a lease on that tip.
    Task<> pushToRemote(std::stop_token stop = {}) const;
    // Publishes a local "main" the remote lacks, fast-forwards to a remote strictly ahead, and
    // pushes otherwise.
    Task<> pullFromRemote(std::stop_token stop = {}) const;
    // Fast-forwards the checked-out branch to its remote counterpart when that is strictly
    // ahead; never pushes, never overwrites uncommitted edits.
    Task<> pullCurrentBranchIfFastForward(std::stop_token stop = {}) const;
    // Pushes (with upstream) a checked-out branch that is not a default branch.
    Task<> pushCurrentBranchIfNonDefault(std::stop_token stop = {}) const;
    // The remote default branch and whether it has commits the revision lacks; absent on any
    // failure (an unreachable remote among them) and for a blank revision.
    Task<std::optional<DefaultBranchUpdateStatus>> defaultBranchUpdateStatus(std::string revision, std::stop_token stop = {}) const;

    // Texts of commits.

    // The first line of the first balanced "<commit_title>" element, made one line of plain text
    // (visibleLine: terminal escapes, other control characters and bidirectional controls taken
    // out, tabs made spaces, whitespace and invisible characters such as zero-width spaces
    // trimmed from both ends) and cut on a character boundary to commitTitleLength characters
    // and commitTitleBytes bytes; absent when there is none or nothing visible is left. The
    // model writes it, and git, the version history, the service and every clone show it as it is.
    static std::optional<std::string> commitTitle(std::string_view text);
    static constexpr std::size_t commitTitleLength = 200;
    static constexpr std::size_t commitTitleBytes = 1024;
    // The distinct last components of the paths as a short list: "a", "a & b", "a, b, & c".
    static std::string fileNamesText(const std::vector<ProjectFilePath>& paths);
    // The verb, a space and the names of the paths.
    static std::string fileCommitMessage(std::string_view verb, const std::vector<ProjectFilePath>& paths);
    static std::string moveCommitMessage(const std::vector<ProjectFilePath>& paths, const ProjectFilePath& targetDirectory);
    // Moves each path's file to the Trash, one by one; a path that could lead outside the
    // folder or into a repository folder (ProjectFilePath::removableBeneath) is skipped, and a
    // file that cannot be moved stays. Never fails.
    static void trashFiles(const std::vector<ProjectFilePath>& paths, const std::filesystem::path& projectDirectoryURL);

private:
    using Self = AgentProjectGitRepository;
    static const Logger& logger();
    // What "branch --show-current" and, without a branch, "rev-parse --verify HEAD" said.
    struct HeadState {
        std::optional<std::string> branch;
        bool isDetached = false;
    };

    static Task<> configureCommitIdentity(Self self, std::stop_token stop = {});
    static Task<HeadState> headState(Self self, std::stop_token stop = {});
    static Task<std::optional<std::string>> branchName(Self self, std::stop_token stop = {});
    // The commit message for the paths a file operation staged.
    using CommitMessageFor = std::function<std::string(const std::vector<std::string>&)>;
    static Task<std::string> restoreSourceBranch(Self self, std::stop_token stop);
    static Task<> rememberRestoreSourceBranch(Self self, std::stop_token stop);
    // What staging the whole tree did: nothing at all (a stop, a detached HEAD or, when asked, a
    // clean tree), or everything but the files git refused.
    struct StagedTree {
        bool staged = false;
        std::vector<std::string> leftOut {};
    };
    static Task<StagedTree> stageWholeTree(Self self, bool skipWhenClean, std::stop_token stop);
    // A merge, cherry-pick or revert waits for its commit (or cannot be told from the folder).
    static bool isConcludingAnOperation(const std::filesystem::path& folder);
    static Task<std::vector<ProjectFilePath>> commitTurn(Self self, std::optional<std::string> commitMessage, std::stop_token stop);
    // What commitFiles makes of a path git does not know.
    enum class UnmatchedPaths { fail, skip };
    // With beforeStaging (which changes the working tree), the stop is only checked before it.
    static Task<bool> commitFiles(Self self, std::vector<std::string> paths, UnmatchedPaths unmatched,
        std::function<void()> beforeStaging, CommitMessageFor message, std::stop_token stop);
    static Task<> deleteFutureRef(Self self);

    static Task<> restorePrologue(Self self, std::stop_token stop);
    // The stop reaches only the steps before the kept commit is made.
    static Task<> discardDetachedChanges(Self self, std::stop_token stop);
    // What the timeline is made of, read at one moment.
    struct TimelineReads {
        // Absent when the branch has no commits or does not exist.
        std::optional<std::vector<GitCommit>> commits;
        std::optional<std::string> futureID;
        std::optional<std::string> headID;
        std::optional<std::string> currentBranch;
    };
    static Task<TimelineReads> readTimeline(Self self, std::string branch, int maxCount, std::stop_token stop);
    static Task<RestoreTimeline> timeline(Self self, int maxCount, std::stop_token stop);
    static Task<> startPreview(Self self, GitCommit::ID commitID, std::stop_token stop);
    static Task<> cancelPreview(Self self, std::stop_token stop);
    static Task<> apply(Self self, std::stop_token stop);
    static Task<> switchBranch(Self self, std::string branch, std::stop_token stop);

    static Task<> pushProjectBranch(Self self, std::stop_token stop);
    static Task<> pushRestoreBranches(Self self, std::stop_token stop);
    static Task<> pullProjectBranch(Self self, std::stop_token stop);
    static Task<> fastForwardCurrentBranch(Self self, std::stop_token stop);
    static Task<> pushWorkBranch(Self self, std::stop_token stop);
    static Task<std::optional<std::string>> originDefaultBranchName(Self self);
    static Task<std::optional<DefaultBranchUpdateStatus>> updateStatus(Self self, std::string revision, std::stop_token stop);
};

} // namespace vorlix
