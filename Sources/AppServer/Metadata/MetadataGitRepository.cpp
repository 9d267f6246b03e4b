/*
 * Keeps a project's metadata in a git repository of its own and exchanges its "main" branch with
 * the remote. The public operations pass their work to coroutines, most of them through
 * raisingOperationErrors. Committing, synchronizing and catching up all start with initialize, so
 * the repository is prepared before any other git command runs. They differ in direction:
 * commitAndPush records the work tree and sends it, synchronize moves whichever side is behind,
 * and catchUp only takes from the remote.
 */
#include "AppServer/Metadata/MetadataGitRepository.h"

#include "AppServer/Repository/BranchPublishing.h"
#include "ProjectProtocol/Repository/CommitIdentityPolicy.h"
#include "AppServer/Repository/GitFailureClassification.h"
#include "AppServer/Repository/GitOperationTask.h"
#include "AppServer/Repository/RepositoryPreparation.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/PrivateDirectory.h"
#include "Service/Endpoints/PathSegment.h"

#include <fcntl.h>
#include <unistd.h>

namespace vorlix {

namespace {

constexpr const char* mainBranch = "main";
constexpr const char* origin = MetadataGitRepository::remoteName;

} // namespace

std::optional<std::filesystem::path> MetadataGitRepository::directoryURL(const std::filesystem::path& baseDirectory, const std::string& projectID)
{
    // An id that is not a single path component, such as "a/b", gets no directory, so the result
    // lies directly below "Metadata".
    if (!PathSafety::isSingleComponent(projectID))
        return std::nullopt;
    return baseDirectory / "Metadata" / projectID;
}

std::optional<std::string> MetadataGitRepository::remoteURL(const QUrl& serviceBaseURL, const std::string& projectID)
{
    auto segment = pathSegment(projectID);
    if (!segment || !serviceBaseURL.isValid())
        return std::nullopt;
    QUrl url = serviceBaseURL;
    // The path is read and written back in encoded form, so escapes already in the base URL
    // survive. A base path "/api" and the segment "p1" give "/api/repo/p1/metadata"; the slash is
    // added only where the base lacks one. StrictMode makes a malformed path invalidate the URL,
    // which the check below turns into nullopt.
    auto path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("repo/") + QString::fromStdString(*segment) + QStringLiteral("/metadata"), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::string MetadataGitRepository::commitMessage(
    const std::string& message, const std::optional<std::string>& codeCommit, const std::optional<std::string>& sessionID)
{
    // Git reads trailers from a last paragraph of their own, hence the blank line before them.
    // "Save" with commit "abc" and session "s1" becomes "Save", an empty line, "code-commit: abc"
    // and "session-id: s1"; with neither, the message stays as it is.
    std::string trailers;
    if (codeCommit)
        trailers += "code-commit: " + *codeCommit;
    // Appended piece by piece: g++ 12 at -O3 takes the joined temporary for a copy past the
    // largest object and fails the Release build (-Wstringop-overflow).
    if (sessionID) {
        if (!trailers.empty())
            trailers += '\n';
        trailers += "session-id: ";
        trailers += *sessionID;
    }
    if (trailers.empty())
        return message;
    return message + "\n\n" + trailers;
}

void MetadataGitRepository::prepareDirectory() const
{
    const auto& root = repo.directoryURL();
    // The repository holds the user's conversations: for this user's eyes only.
    PrivateDirectory::createMissing(root);
    // Linux has no backup exclusion flag to set; the marker keeps desktop indexers out.
    auto marker = root / ".metadata_never_index";
    // O_EXCL leaves an existing marker untouched. A failed open is ignored, since the repository
    // works without the marker.
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

Task<> MetadataGitRepository::initialize(Self self, std::stop_token stop)
{
    co_await RepositoryPreparation::prepare(self.repo, self.sessionEmail, RepositoryPreparation::Placement::anyWorkTree, std::move(stop));
}

namespace {

Task<> cloneWithIdentity(GitRepository repo, std::optional<std::string> sessionEmail, std::string url, std::stop_token stop)
{
    // The identity is written only after the clone has succeeded; a clone that throws leaves this
    // step undone.
    co_await repo.clone(std::move(url), std::move(stop));
    co_await CommitIdentityPolicy::writeIdentity(repo, std::move(sessionEmail));
}

Task<bool> sameMain(GitRepository git, std::stop_token stop)
{
    std::string local;
    std::string remote;
    try {
        // Both refs are read from this copy without a fetch, so the answer is as recent as the
        // last contact with the remote. If either ref is missing the answer is false.
        local = co_await git.revParseVerify("refs/heads/main", stop);
        remote = co_await git.revParseVerify("refs/remotes/origin/main", std::move(stop));
    } catch (const GitError&) {
        co_return false;
    }
    co_return local == remote;
}

} // namespace

Task<> MetadataGitRepository::clone(std::string remoteURL, std::stop_token stop) const
{
    return raisingOperationErrors(cloneWithIdentity(repo, sessionEmail, std::move(remoteURL), std::move(stop)));
}

Task<> MetadataGitRepository::commitPush(Self self, std::string message, std::stop_token stop)
{
    co_await initialize(self, stop);
    co_await self.repo.createBranchIfMissing(mainBranch, stop);
    try {
        co_await self.repo.checkout(mainBranch);
    } catch (const GitError& error) {
        // Cloned from an empty remote: "main" has no commit to check out yet.
        if (!GitFailureClassification::isUnmatchedPathspecError(error, { "pathspec", "main", "did not match any file" }))
            throw;
    }
    // The empty path list together with "all" stages the whole work tree, deletions included.
    const GitRepository::AddOptions everything { .all = true };
    std::vector<std::string> wholeTree;
    co_await self.repo.add(std::move(wholeTree), everything, stop);
    try {
        // With signing disabled, a user's own git signing setting cannot make this commit depend
        // on a key or passphrase.
        co_await self.repo.commit(message, false, GitRepository::GPGSign::disabled, stop);
    } catch (const GitError& error) {
        if (!error.isNothingToCommit())
            throw;
        // An unchanged tree ends the call before the push; commits still waiting from earlier are
        // sent by synchronize or pushMain.
        co_return;
    }
    co_await BranchPublishing::pushKeepingRemoteCommits(self.repo, origin, mainBranch, std::move(stop));
}

Task<> MetadataGitRepository::commitAndPush(
    std::string message, std::optional<std::string> codeCommit, std::optional<std::string> sessionID, std::stop_token stop) const
{
    return raisingOperationErrors(commitPush(*this, commitMessage(message, codeCommit, sessionID), std::move(stop)));
}

Task<> MetadataGitRepository::sync(Self self, std::stop_token stop)
{
    co_await initialize(self, stop);
    co_await self.repo.createBranchIfMissing(mainBranch, stop);
    co_await self.repo.fetch(origin, stop);
    // Stays empty when the remote has no "main" after the fetch; local "main" is then pushed as
    // the first one.
    std::optional<std::string> remoteTip;
    try {
        remoteTip = co_await self.repo.revParseVerify("refs/remotes/origin/main", stop);
    } catch (const GitError&) {
    }
    if (!remoteTip) {
        co_await self.repo.checkout(mainBranch);
        co_await BranchPublishing::pushKeepingRemoteCommits(self.repo, origin, mainBranch, std::move(stop));
        co_return;
    }
    // A fast-forward merge moves the branch that is checked out, so "main" has to be current
    // before it.
    co_await self.repo.checkout(mainBranch);
    auto localTip = co_await self.repo.revParseVerify("refs/heads/main", stop);
    if (localTip == *remoteTip)
        co_return;
    // With local at A and the remote at A-B, A is an ancestor of B and local moves to B. With
    // local at A-C, whether the remote is at A or A-B, the test fails and the push below runs.
    if (co_await self.repo.isAncestor(localTip, *remoteTip, stop)) {
        co_await self.repo.mergeFastForwardOnly("refs/remotes/origin/main");
        co_return;
    }
    co_await BranchPublishing::pushKeepingRemoteCommits(self.repo, origin, mainBranch, std::move(stop));
}

Task<> MetadataGitRepository::synchronize(std::stop_token stop) const
{
    return raisingOperationErrors(sync(*this, std::move(stop)));
}

Task<> MetadataGitRepository::fastForwardToRemote(Self self, std::stop_token stop)
{
    co_await initialize(self, stop);
    co_await self.repo.fetch(origin, stop);
    std::string remoteTip;
    std::string localTip;
    // Local "main" is not created here, unlike in sync, so either lookup may fail.
    try {
        remoteTip = co_await self.repo.revParseVerify("refs/remotes/origin/main", stop);
        localTip = co_await self.repo.revParseVerify("refs/heads/main", stop);
    } catch (const GitError&) {
        // The remote has no "main" yet, or this copy has no commit: nothing to take.
        co_return;
    }
    if (localTip == remoteTip)
        co_return;
    // False means local "main" has commits the remote lacks, whether ahead or diverged. It is then
    // left as it stands, because this path neither pushes nor merges beyond a fast-forward.
    const bool behind = co_await self.repo.isAncestor(localTip, remoteTip, stop);
    if (!behind)
        co_return;
    co_await self.repo.checkout(mainBranch);
    co_await self.repo.mergeFastForwardOnly("refs/remotes/origin/main");
}

Task<> MetadataGitRepository::catchUp(std::stop_token stop) const
{
    return raisingOperationErrors(fastForwardToRemote(*this, std::move(stop)));
}

Task<> MetadataGitRepository::pushMain(std::stop_token stop) const
{
    // Runs without initialize, so the repository and its "main" must already be there.
    return raisingOperationErrors(BranchPublishing::pushKeepingRemoteCommits(repo, origin, mainBranch, std::move(stop)));
}

Task<bool> MetadataGitRepository::remoteHoldsLocalMain(std::stop_token stop) const
{
    // Not wrapped in raisingOperationErrors: sameMain already turns a GitError from its lookups
    // into false.
    return sameMain(repo, std::move(stop));
}

} // namespace vorlix
