#pragma once

#include "Service/Records/AgentProject.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "ProjectClient/Controller/SessionRow.h"
#include "ProjectProtocol/Protocol/AppServerProjectRecord.h"
#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"
#include "Base/Async/Resumption.h"
#include "Base/Async/Task.h"
#include "Service/Records/GitHubImport.h"
#include "Service/Session/ObservedField.h"
#include "Foundation/Platforms/SupportedPlatforms.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vorlix {

class AgentProjectController;

// The controller's mirror of its server's project list: one state per listed project, the
// GitHub imports the list names, and the callers waiting for the first list. It answers the
// lookups and session rows that read the list alone. Main thread only.
class ProjectListSync {
public:
    using StatesByID = std::unordered_map<AgentProject::ID, std::shared_ptr<AgentProjectState>>;
    using GitHubImports = std::unordered_map<GitHubImport::ID, GitHubImport>;

    explicit ProjectListSync(AgentProjectController& controller);
    ProjectListSync(const ProjectListSync&) = delete;
    ProjectListSync& operator=(const ProjectListSync&) = delete;

    // Every write tells the readers, also of an equal map.
    ObservedField<StatesByID, FieldWrites::notifyAlways> statesByID;
    ObservedField<GitHubImports> githubImports;
    // True once the first project list was applied, or connecting ended without one.
    ObservedField<bool> hasCompletedInitialLoad { false };

    // The project's state, or none.
    std::shared_ptr<AgentProjectState> state(const AgentProject::ID& projectID) const;

    // Returns once the initial load has completed. Callers waiting at the same time are kept
    // together and all resumed once, when it completes; a stopped caller leaves at once with
    // CancelledError.
    Task<> waitForInitialLoad(std::stop_token stop = {});
    // The callers waiting in waitForInitialLoad().
    std::size_t initialSnapshotContinuationCount() const { return m_initialSnapshotContinuations.size(); }
    void completeInitialLoad();

    // Reconciles the project states with one confirmed state of the project list.
    void syncProjectList(const ProjectListSubscription::State& list);
    // Applies every newest list that has its snapshot until stopped or the controller is gone.
    static Task<> observeProjectList(std::shared_ptr<Subscription<ProjectListSubscription>> subscription,
        std::weak_ptr<AgentProjectController> controller, std::stop_token stop = {});

    // Newest first by the states' update dates, undated ones last; a stable sort, so ties
    // keep the given order. An identifier without a state counts as undated.
    std::vector<AgentProject::ID> orderedByUpdate(std::vector<AgentProject::ID> projectIDs) const;

    // Lookups: answer from the states alone; every read is observed.
    std::unordered_set<AgentProject::ID> projectIDs() const;
    // "Project" when unknown or unnamed.
    std::string projectName(const AgentProject::ID& projectID) const;
    std::optional<Date> projectUpdatedAt(const AgentProject::ID& projectID) const;
    // The content's platforms, else the listed ones; none when unknown.
    std::optional<SupportedPlatforms> supportedPlatforms(const AgentProject::ID& projectID) const;
    std::optional<GitHubImport::ID> githubImportID(const AgentProject::ID& projectID) const;
    std::optional<GitHubImport> githubImport(const AgentProject::ID& projectID) const;
    // A project imported, or being imported, from the repository through the installation.
    std::optional<AgentProject::ID> projectID(const std::string& repoSlug, std::int64_t installationID) const;
    // Newest first, undated last.
    std::vector<AgentProject::ID> projectIDs(const GitHubImport::ID& importID) const;
    // The newest project of the import that has not been talked to yet.
    std::optional<AgentProject::ID> freshSiblingProjectID(const GitHubImport::ID& importID) const;

    // Session picker: answers from the states alone; every read is observed.
    // One row per project of the import, newest first, named by its first conversation ("New
    // Session" without one); the row of `activeProjectID` is the active one.
    std::vector<SessionRow> siblingSessionRows(const GitHubImport::ID& importID, const AgentProject::ID& activeProjectID) const;
    // One row per conversation of the project ("New Conversation" for an unnamed one); the row
    // of the current conversation is the active one.
    std::vector<SessionRow> conversationSessionRows(const AgentProject::ID& projectID) const;
    // Whether the project's checked-out branch is known and is not a default branch.
    bool isOnFeatureBranch(const AgentProject::ID& projectID) const;

private:
    static void applyRecord(AgentProjectState& state, const AppServerProjectRecord& record, bool isExisting);

    AgentProjectController& m_controller;
    std::map<std::uint64_t, Resumption> m_initialSnapshotContinuations;
    std::uint64_t m_nextContinuationID = 1;
};

} // namespace vorlix
