#pragma once

#include "ProjectProtocol/Protocol/DefaultBranchUpdateStatus.h"
#include "AppServer/Ports/CurrentBranches.h"
#include "AppServer/Repository/PullRequestLookup.h"
#include "Base/Async/TaskHandle.h"
#include "Service/Records/AgentProject.h"
#include "Foundation/Platforms/SupportedPlatforms.h"

#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace vorlix {

// What the server knows of each project beyond its record (AppServer::ProjectTracking): the
// platforms last detected in its folder, and its checked-out branch with that branch's pull
// request and default-branch state. Main thread only.
class ProjectTracking : public CurrentBranches {
public:
    // A value that belongs to one branch: a value read for another branch is another value.
    template<class T>
    struct ForBranch {
        std::string branch;
        std::optional<T> value;
        bool operator==(const ForBranch&) const = default;
    };

    std::optional<SupportedPlatforms> supportedPlatforms(const AgentProject::ID& projectID) const;
    // False, and nothing stored, when they equal the stored ones.
    bool setSupportedPlatforms(const AgentProject::ID& projectID, const SupportedPlatforms& platforms);

    // Outer none: never read. Inner none: known to be on no branch (a detached head).
    std::optional<std::optional<std::string>> currentBranchName(const AgentProject::ID& projectID) const override;
    void setCurrentBranchName(const AgentProject::ID& projectID, std::optional<std::string> name);

    std::optional<ForBranch<QUrl>> pullRequestURL(const AgentProject::ID& projectID) const;
    std::optional<ForBranch<DefaultBranchUpdateStatus>> defaultBranchUpdateStatus(const AgentProject::ID& projectID) const;
    // False, and nothing stored, when the same branch already holds an equal value.
    bool setPullRequestURL(const AgentProject::ID& projectID, ForBranch<QUrl> value);
    bool setDefaultBranchUpdateStatus(const AgentProject::ID& projectID, ForBranch<DefaultBranchUpdateStatus> value);

    // Ends the project's refresh, if one runs, and starts `start(token)` under a new token.
    void replaceRefresh(const AgentProject::ID& projectID, const std::function<TaskHandle(std::uint64_t token)>& start);
    // Forgets the project's refresh only while it is the one of `token`.
    void finishRefresh(const AgentProject::ID& projectID, std::uint64_t token);
    bool hasPendingRefresh(const AgentProject::ID& projectID) const { return m_pendingRefreshes.contains(projectID); }
    std::uint64_t lastRefreshToken() const { return m_nextRefreshToken; }

    // Where pull requests are looked up (tests point it at a local server).
    const QUrl& pullRequestAPIBaseURL() const { return m_pullRequestAPIBaseURL; }
    void setPullRequestAPIBaseURL(QUrl url) { m_pullRequestAPIBaseURL = std::move(url); }

    // Everything known of the project goes; its refresh is ended.
    void removeProject(const AgentProject::ID& projectID);

private:
    struct PendingRefresh {
        std::uint64_t token;
        TaskHandle task;
    };

    std::unordered_map<AgentProject::ID, SupportedPlatforms> m_supportedPlatforms;
    std::unordered_map<AgentProject::ID, std::optional<std::string>> m_currentBranchNames;
    std::unordered_map<AgentProject::ID, ForBranch<QUrl>> m_pullRequestURLs;
    std::unordered_map<AgentProject::ID, ForBranch<DefaultBranchUpdateStatus>> m_defaultBranchUpdateStatuses;
    std::unordered_map<AgentProject::ID, PendingRefresh> m_pendingRefreshes;
    std::uint64_t m_nextRefreshToken = 0;
    QUrl m_pullRequestAPIBaseURL = PullRequestLookup::defaultAPIBaseURL();
};

} // namespace vorlix
