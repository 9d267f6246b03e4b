#pragma once

#include "ProjectProtocol/Protocol/AppServerProjectRecord.h"
#include "AppServer/Registry/ManifestWriter.h"
#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlix {

class RegistryPublisher;

// The name an adopted project is listed under until its description or the service names it;
// a registry repair replaces it with the app's display name.
inline constexpr std::string_view adoptedProjectPlaceholderName = "Project";

// The projects this machine knows, as "Projects.json" holds them; the sessions of the ones in
// use are ProjectSessions'. Main thread only. A record handed out is valid until the next change
// of the registry: callers look it up afresh after every suspension.
class ProjectRegistry {
public:
    using Projects = ManifestWriter::Projects;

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

    // Whom a change is told to besides the registry's file: the subscribers of the project list
    // (and, for conversations, of the project's transcripts), or nobody, for a change that
    // reaches the clients otherwise: in the snapshot that ends a pass over the records (a sync),
    // or with the reply to the client that sent the record. Such a change is saved when its
    // caller publishes (publish(), publishRecord()) at the end of its pass, or with the next
    // change saved.
    enum class Notify { subscribers, none };

    // The changes to records. Each changes the registry and marks what it changed; the
    // registry's publisher saves once for everything marked in a turn of the event loop and
    // then tells the subscribers (RegistryPublisher.h). Those that name a project change
    // nothing for one the registry does not hold, and say so with false.

    // A record as it is known already (a project adopted at start, before anyone listens):
    // stored, replacing one held under the identifier, and marked for nobody; the next save
    // writes it.
    void registerProject(const AgentProject::ID& projectID, AppServerProjectRecord record);
    // A project made or imported here, with what is known of it: registered, and told to the
    // project-list subscribers.
    void addProject(const AgentProject::ID& projectID, AppServerProjectRecord record);
    // What the service lists of the project: its name, creation, remix source, GitHub import and
    // branch, and its date where that is later than the record's. Makes the record when missing.
    // Told with the sync's snapshot only.
    void recordServiceProject(const AgentProject::ID& projectID, const AgentProject& project);
    bool renameProject(const AgentProject::ID& projectID, std::string name, Notify notify = Notify::subscribers);
    // These two: true only when the value differed.
    bool setAccentColor(const AgentProject::ID& projectID, std::optional<std::string> accentColor, Notify notify = Notify::subscribers);
    bool setSupportedPlatforms(
        const AgentProject::ID& projectID, std::optional<SupportedPlatforms> platforms, Notify notify = Notify::subscribers);
    bool setUpdatedAt(const AgentProject::ID& projectID, std::optional<Date> updatedAt, Notify notify = Notify::subscribers);
    // The project-list subscribers are told of the removal even for a project the registry did
    // not hold.
    void removeRecord(const AgentProject::ID& projectID);
    // Every record dropped with the user's data (sign-out): nothing is saved or told of it, and
    // what was marked and not yet saved is dropped too.
    void clear();

    // The conversation an agent runs in: listed when new (started now, asking for `model`) and
    // made the active one. Makes the project's record when missing. Saved, told to nobody: the
    // transcript that follows carries it.
    void recordConversation(
        const AgentProject::ID& projectID, const Conversation::ID& conversationID, std::optional<AIModel::Family> model);
    // These two are saved and told to nobody: the transcript sent again carries them.
    bool setActiveConversation(const AgentProject::ID& projectID, std::optional<Conversation::ID> conversationID);
    // True when the conversation is listed and asked for another family.
    bool setConversationModel(const AgentProject::ID& projectID, const Conversation::ID& conversationID, AIModel::Family model);
    // False as well for a conversation the record does not list; true when the name is the same
    // (it is saved and told again then: the metadata may still lack it).
    bool renameConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID, std::string name);
    // The branch the active conversation works on, which the project's branch follows. True
    // when the active conversation is listed and was on another branch. The project list is
    // told only when the project's branch changed.
    bool recordConversationBranch(const AgentProject::ID& projectID, const std::optional<std::string>& branch);
    // Conversations found elsewhere (the metadata repository, the agents' transcripts, an older
    // form of the record): in their order, each one the record lists kept as the record has it,
    // then those only the record lists. A record that listed none, or had no active one, makes
    // `active` the active one, else the last one found, else none. The project list and the
    // project's transcripts are told. The registry is saved even when the record is gone
    // meanwhile.
    bool restoreConversations(const AgentProject::ID& projectID, const std::vector<Conversation>& found,
        std::optional<Conversation::ID> active, Notify notify = Notify::subscribers);

    // What was changed since the registry was last saved, for its publisher: the projects in
    // the order they were first marked, what to tell of each, and what the changes were (for
    // the log of a save that fails).
    struct Changes {
        struct Project {
            AgentProject::ID projectID;
            bool list = false;
            bool conversations = false;
            bool removed = false;
        };
        std::vector<Project> projects;
        std::vector<std::string> descriptions;
        bool empty() const { return descriptions.empty(); }
    };
    bool hasChanges() const { return !m_changes.empty(); }
    Changes takeChanges();

    // Saves and tells what was changed now rather than at the end of this turn of the event
    // loop, for a reply that must follow the save: it throws the save's failure, and then tells
    // nobody of those changes (the records keep them; the next save writes them). Saves also
    // when nothing was changed.
    void publish();
    // Saves and tells what was changed now, as the end of the turn would: a failed save is
    // logged (by the publisher) and the subscribers are told all the same. For a reply or a
    // message that must follow what its request told.
    void publishPending();
    // What a pass that changed a record with Notify::none tells of it once, at its end.
    struct Told {
        bool list = false;
        bool conversations = false;
    };
    // Marks the record to be told `what` (`afterWhat` names the pass in the log of a failed
    // save) and publishes everything marked now, as publishPending does: saved even when
    // nothing is to be told.
    void publishRecord(const AgentProject::ID& projectID, Told what, std::string afterWhat);
    // Saves what was changed (a failure is logged by the publisher) and returns once the file
    // holds every save made before.
    Task<> flushToFile(std::stop_token stop = {});
    // The same, and then the writer is closed: a save made later is dropped.
    Task<> finishWriting(std::stop_token stop = {});

    // Each save is told to those watching, in the order they began to, before its snapshot is
    // queued: one that throws fails the save as an encoding failure would, and nothing is queued.
    void watchSaves(std::function<void()> watcher) { m_saveWatchers.push_back(std::move(watcher)); }
    // Replaces the registry with what the file holds, once the file holds the last snapshot
    // queued (flushToFile first). While a change is not saved, a write is pending or the last
    // one failed, the file is older than the registry, which is kept: false then.
    bool reloadFromFile();
    ManifestWriter& manifestWriter() { return m_manifestWriter; }

private:
    friend class RegistryPublisher;

    // Encodes the registry and queues it for the writer; an encoding failure is thrown and
    // nothing is queued. Only the publisher saves (and publish(), for a registry without one).
    void save();

    // What a change marks: the project, what to tell of it, and what changed (for the log).
    struct Mark {
        bool list = false;
        bool conversations = false;
        bool removed = false;
        // Saved by the caller's publish() (or with the next change that is saved), not at the
        // end of the turn: the caller saves once its pass is over.
        bool waits = false;
    };
    void mark(const AgentProject::ID& projectID, Mark mark, std::string description);
    static Mark told(Notify notify, Mark mark) { return notify == Notify::subscribers ? mark : Mark { .waits = true }; }

    // The record held under the identifier; none for a project the registry does not hold.
    AppServerProjectRecord* find(const AgentProject::ID& projectID);
    static Conversation* conversation(AppServerProjectRecord& record, const Conversation::ID& conversationID);

    Projects m_projects;
    ManifestWriter m_manifestWriter;
    std::vector<std::function<void()>> m_saveWatchers;
    Changes m_changes;
    // Set while the publisher lives; without one (a registry on its own) publish() only saves.
    RegistryPublisher* m_publisher = nullptr;
};

} // namespace vorlix
