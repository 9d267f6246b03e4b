#pragma once

#include "Base/Async/Task.h"
#include "Foundation/Git/GitRepository.h"

#include <QUrl>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// The git side of a project's conversation-metadata repository: its folder under the server's
// "Metadata" folder, cloned from the service's metadata remote, committed on "main" and pushed
// to "origin". A plain value; the sync coordinator runs one operation at a time per folder.
// Git failures are raised as GitOperationError. A stop kills the git that runs and ends in
// CancelledError, except in a step that rewrites the working tree (the switch to "main", a
// fast-forward), which runs to its end: killed, it would leave the files half switched.
class MetadataGitRepository {
public:
    MetadataGitRepository(GitRepository repo, std::optional<std::string> sessionEmail = std::nullopt)
        : repo(std::move(repo))
        , sessionEmail(std::move(sessionEmail))
    { }

    GitRepository repo;
    std::optional<std::string> sessionEmail;

    // The remote it is cloned from, fetched from and pushed to.
    static constexpr const char* remoteName = "origin";

    // "<base>/Metadata/<project ID>"; absent when the ID cannot be a single folder name.
    static std::optional<std::filesystem::path> directoryURL(const std::filesystem::path& baseDirectory, const std::string& projectID);
    // "<service>/repo/<project ID>/metadata", the ID as one percent-encoded path segment (absent
    // when it cannot be one).
    static std::optional<std::string> remoteURL(const QUrl& serviceBaseURL, const std::string& projectID);
    // The message with "code-commit: " and "session-id: " trailer lines, each when given.
    static std::string commitMessage(
        const std::string& message, const std::optional<std::string>& codeCommit, const std::optional<std::string>& sessionID);

    // Creates the folder and its never-index marker.
    void prepareDirectory() const;
    Task<> clone(std::string remoteURL, std::stop_token stop = {}) const;
    // Commits every change on "main" and pushes it. Nothing to commit ends quietly without a
    // push. A remote with commits this copy lacks keeps them on a restore branch before it is
    // replaced (never overwritten blindly).
    Task<> commitAndPush(std::string message, std::optional<std::string> codeCommit, std::optional<std::string> sessionID,
        std::stop_token stop = {}) const;
    // Brings local and remote "main" to the same commit: a remote strictly ahead is taken by
    // fast-forward (which refuses rather than discard uncommitted edits); otherwise the local
    // history is pushed as commitAndPush pushes it.
    Task<> synchronize(std::stop_token stop = {}) const;
    // Fetches "origin" and takes its "main" by fast-forward when it is strictly ahead; a local
    // "main" that is level, ahead, diverged or not there yet is left as it is, and nothing is
    // pushed.
    Task<> catchUp(std::stop_token stop = {}) const;
    // Pushes "main" as commitAndPush does.
    Task<> pushMain(std::stop_token stop = {}) const;
    // Whether "main" and "origin/main" (as last fetched) are the same commit.
    Task<bool> remoteHoldsLocalMain(std::stop_token stop = {}) const;

private:
    using Self = MetadataGitRepository;
    static Task<> initialize(Self self, std::stop_token stop);
    static Task<> commitPush(Self self, std::string message, std::stop_token stop);
    static Task<> sync(Self self, std::stop_token stop);
    static Task<> fastForwardToRemote(Self self, std::stop_token stop);
};

} // namespace vorlix
