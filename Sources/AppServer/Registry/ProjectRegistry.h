#pragma once

#include "ProjectProtocol/Protocol/AppServerProjectRecord.h"
#include "AppServer/Registry/ManifestWriter.h"
#include "Service/Records/AgentProject.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlix {

class AppServerProjectSession;
class ProjectGitChain;

// The name an adopted project is listed under until its description or the service names it;
// a registry repair replaces it with the app's display name.
inline constexpr std::string_view adoptedProjectPlaceholderName = "Project";

// The projects this machine knows, as "Projects.json" holds them, and the sessions of the
// ones in use. Main thread only. A record handed out is valid until the next change of the
// registry: callers look it up afresh after every suspension.
class ProjectRegistry {
public:
    using Projects = ManifestWriter::Projects;
    using ProjectSession = AppServerProjectSession;

    // Starts with what the file holds, before anything can be saved over it.
    explicit ProjectRegistry(std::filesystem::path manifestURL);
    ProjectRegistry(const ProjectRegistry&) = delete;
    ProjectRegistry& operator=(const ProjectRegistry&) = delete;

    const Projects& projects() const { return m_projects; }
    bool contains(const AgentProject::ID& projectID) const { return m_projects.contains(projectID); }
    // None for a project the registry does not hold.
    const AppServerProjectRecord* record(const AgentProject::ID& projectID) const;
    // The model family the record stores for the conversation: the first of that identifier's.
    // None for an unknown project or conversation, or one that names no model.
    std::optional<AIModel::Family> conversationModel(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const;
    std::vector<AgentProject::ID> projectIDs() const;
    // A project the registry holds that was not imported from GitHub.
    bool isLocalOnlyProject(const AgentProject::ID& projectID) const;

    // The changes to records. Each changes the registry only; saving is the caller's choice
    // (save()), so that a pass over many records saves once. Those that name a project change
    // nothing for one the registry does not hold, and say so with false.

    // A project made, imported or adopted here, with what is known of it; the record replaces
    // one held under the identifier.
    void registerProject(const AgentProject::ID& projectID, AppServerProjectRecord record);
    // What the service lists of the project: its name, creation, remix source, GitHub import and
    // branch, and its date where that is later than the record's. Makes the record when missing.
    void recordServiceProject(const AgentProject::ID& projectID, const AgentProject& project);
    bool renameProject(const AgentProject::ID& projectID, std::string name);
    // These two: true only when the value differed.
    bool setAccentColor(const AgentProject::ID& projectID, std::optional<std::string> accentColor);
    bool setSupportedPlatforms(const AgentProject::ID& projectID, std::optional<SupportedPlatforms> platforms);
    bool setUpdatedAt(const AgentProject::ID& projectID, std::optional<Date> updatedAt);
    void removeRecord(const AgentProject::ID& projectID) { m_projects.erase(projectID); }
    void clear() { m_projects.clear(); }

    // The conversation an agent runs in: listed when new (started now, asking for `model`) and
    // made the active one. Makes the project's record when missing.
    void recordConversation(
        const AgentProject::ID& projectID, const Conversation::ID& conversationID, std::optional<AIModel::Family> model);
    bool setActiveConversation(const AgentProject::ID& projectID, std::optional<Conversation::ID> conversationID);
    // False as well for a conversation the record does not list; true when the name is the same.
    bool renameConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID, std::string name);
    // True when the conversation is listed and asked for another family.
    bool setConversationModel(const AgentProject::ID& projectID, const Conversation::ID& conversationID, AIModel::Family model);
    // The branch the active conversation works on, which the project's branch follows. True
    // when the active conversation is listed and was on another branch.
    bool recordConversationBranch(const AgentProject::ID& projectID, const std::optional<std::string>& branch);
    // Conversations found elsewhere (the metadata repository, the agents' transcripts, an older
    // form of the record): in their order, each one the record lists kept as the record has it,
    // then those only the record lists. A record that listed none, or had no active one, makes
    // `active` the active one, else the last one found, else none.
    bool restoreConversations(
        const AgentProject::ID& projectID, const std::vector<Conversation>& found, std::optional<Conversation::ID> active);

    // Encodes the registry and queues it for the writer; an encoding failure is thrown and
    // nothing is queued. Every save goes through the save port.
    void save();
    // Where a save calls out, so that a test can count saves, run something first or make them
    // fail: the registry's own (writeSnapshot) unless replaced.
    struct Ports {
        std::function<void()> save;
    };
    Ports& ports() { return m_ports; }
    void writeSnapshot();
    // Replaces the registry with what the file holds, once the file holds the last snapshot
    // queued (flush the writer first). While a write is pending or the last one failed, the
    // file is older than the registry, which is kept: false then.
    bool reloadFromFile();
    ManifestWriter& manifestWriter() { return m_manifestWriter; }

    // The sessions of the projects in use: at most one each.
    std::shared_ptr<ProjectSession> session(const AgentProject::ID& projectID) const;
    bool hasSession(const AgentProject::ID& projectID) const { return m_sessions.contains(projectID); }
    std::size_t sessionCount() const { return m_sessions.size(); }
    std::vector<AgentProject::ID> sessionProjectIDs() const;
    // Keeps the first session of a project: a second one for the same project is not added.
    void addSession(std::shared_ptr<ProjectSession> session);
    // The session's folder watch ends with it once nothing else holds it.
    void removeSession(const AgentProject::ID& projectID) { m_sessions.erase(projectID); }
    // Every session, taken out of the registry: what the caller stops is no longer reachable.
    std::vector<std::shared_ptr<ProjectSession>> takeSessions();

    // The project's git chain, made on first use and kept while the registry lives, so that
    // the sessions a project has one after another share it.
    std::shared_ptr<ProjectGitChain> gitChain(const AgentProject::ID& projectID);
    // Every chain, taken out of the registry (sign-out): sessions made afterwards start new ones.
    std::vector<std::shared_ptr<ProjectGitChain>> takeGitChains();
    // The project's chain, taken out (the project is removed); none when it has none.
    std::shared_ptr<ProjectGitChain> takeGitChain(const AgentProject::ID& projectID);

private:
    // The record held under the identifier; none for a project the registry does not hold.
    AppServerProjectRecord* find(const AgentProject::ID& projectID);
    static Conversation* conversation(AppServerProjectRecord& record, const Conversation::ID& conversationID);

    Projects m_projects;
    ManifestWriter m_manifestWriter;
    std::unordered_map<AgentProject::ID, std::shared_ptr<ProjectSession>> m_sessions;
    std::unordered_map<AgentProject::ID, std::shared_ptr<ProjectGitChain>> m_gitChains;
    Ports m_ports;
};

} // namespace vorlix
