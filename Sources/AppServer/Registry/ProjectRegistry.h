#pragma once

#include "ProjectProtocol/Protocol/AppServerProjectRecord.h"
#include "AppServer/Registry/ManifestWriter.h"
#include "AppServer/Lifetime/SignOutStep.h"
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
class ProjectRegistry : public SignOutStep {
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

    class Pass;
    // Whom a pass's changes are told to at its end besides the registry's file: the subscribers
    // each change names (the project list and, for conversations, the project's transcripts),
    // or nobody, for changes that reach the clients otherwise: in the snapshot that follows a
    // pass over the records (a sync, a repair), or with the reply to the client that sent the
    // record.
    enum class Telling { changes, nobody };
    // How the end of a pass takes a save that fails: logged, with the subscribers told all the
    // same, as at the end of a turn; or thrown, with nobody told, for a reply that must follow
    // the save.
    enum class SaveFailure { logged, thrown };
    // What a pass tells of a record at its end besides what its changes name.
    struct Told {
        bool list = false;
        bool conversations = false;
    };
    // A pass over the records (ProjectRegistry::Pass below): the changes handed it are told
    // once, when it ends. `what` names it in the log of a save that fails.
    [[nodiscard]] Pass pass(std::string what, Telling telling = Telling::changes);
    // The pass a change is made in, when there is one: handed to a change as its last argument.
    struct Within {
        Within()
            : pass(nullptr)
        {
        }
        Within(Pass& pass)
            : pass(&pass)
        {
        }
        Pass* pass;
    };

    // The changes to records. Each changes the registry and marks what it changed; the
    // registry's publisher saves once for everything marked in a turn of the event loop and
    // then tells the subscribers (RegistryPublisher.h). A change made within a pass is told at
    // the pass's end instead (and saved then, or with any save before). Those that name a
    // project change nothing for one the registry does not hold, and say so with false.

    // A record as it is known already (a project adopted at start, before anyone listens):
    // stored, replacing one held under the identifier, and marked for nobody; the next save
    // writes it.
    void registerProject(const AgentProject::ID& projectID, AppServerProjectRecord record);
    // A project made or imported here, with what is known of it: registered, and told to the
    // project-list subscribers.
    void addProject(const AgentProject::ID& projectID, AppServerProjectRecord record, Within pass = {});
    // What the service lists of the project: its name, creation, remix source, GitHub import and
    // branch, and its date where that is later than the record's. Makes the record when missing.
    // Told with the sync's snapshot only.
    void recordServiceProject(const AgentProject::ID& projectID, const AgentProject& project, Within pass = {});
    bool renameProject(const AgentProject::ID& projectID, std::string name, Within pass = {});
    // These two: true only when the value differed.
    bool setAccentColor(const AgentProject::ID& projectID, std::optional<std::string> accentColor, Within pass = {});
    bool setSupportedPlatforms(const AgentProject::ID& projectID, std::optional<SupportedPlatforms> platforms, Within pass = {});
    bool setUpdatedAt(const AgentProject::ID& projectID, std::optional<Date> updatedAt, Within pass = {});
    // The project-list subscribers are told of the removal even for a project the registry did
    // not hold.
    void removeRecord(const AgentProject::ID& projectID, Within pass = {});
    // Every record dropped with the user's data (sign-out): nothing is saved or told of it, and
    // what was marked and not yet saved is dropped too.
    void clear();

    // The conversation an agent runs in: listed when new (started now, asking for `model`) and
    // made the active one. Makes the project's record when missing. Saved, told to nobody: the
    // transcript that follows carries it.
    void recordConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID,
        std::optional<AIModel::Family> model, Within pass = {});
    // These two are saved and told to nobody: the transcript sent again carries them.
    bool setActiveConversation(const AgentProject::ID& projectID, std::optional<Conversation::ID> conversationID, Within pass = {});
    // True when the conversation is listed and asked for another family.
    bool setConversationModel(
        const AgentProject::ID& projectID, const Conversation::ID& conversationID, AIModel::Family model, Within pass = {});
    // False as well for a conversation the record does not list; true when the name is the same
    // (it is saved and told again then: the metadata may still lack it).
    bool renameConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID, std::string name, Within pass = {});
    // The branch the active conversation works on, which the project's branch follows. True
    // when the active conversation is listed and was on another branch. The project list is
    // told only when the project's branch changed.
    bool recordConversationBranch(const AgentProject::ID& projectID, const std::optional<std::string>& branch, Within pass = {});
    // Conversations found elsewhere (the metadata repository, the agents' transcripts, an older
    // form of the record): in their order, each one the record lists kept as the record has it,
    // then those only the record lists. A record that listed none, or had no active one, makes
    // `active` the active one, else the last one found, else none. The project list and the
    // project's transcripts are told. The registry is saved even when the record is gone
    // meanwhile.
    bool restoreConversations(const AgentProject::ID& projectID, const std::vector<Conversation>& found,
        std::optional<Conversation::ID> active, Within pass = {});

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

    // Saves what was changed (a failure is logged by the publisher) and returns once the file
    // holds every save made before.
    Task<> flushToFile(std::stop_token stop = {});
    // The same, and then the writer is closed: a save made later is dropped.
    Task<> finishWriting(std::stop_token stop = {});
    // At sign-out the file holds every save made before, then the records go; shutdown closes
    // the writer.
    Task<> endWork(std::stop_token stop = {}) override { return flushToFile(std::move(stop)); }
    void forgetUser() override { clear(); }
    Task<> close(std::stop_token stop = {}) override { return finishWriting(std::move(stop)); }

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
    // nothing is queued. Only the publisher saves (and a pass's end, for a registry without one).
    void save();

    // What a change marks: the project, what to tell of it, and what changed (for the log).
    struct Mark {
        bool list = false;
        bool conversations = false;
        bool removed = false;
        // Saved at the end of the pass it was made in (or with any save before), not at the end
        // of the turn; told, if at all, by the pass.
        bool waits = false;
    };
    // Marks the change in the registry, or, within a pass, in the registry to be saved and in
    // the pass to be told.
    void mark(const AgentProject::ID& projectID, Mark mark, std::string description, Within pass = {});
    // Saves and tells everything marked now: with the publisher, as its turn's end would (a
    // logged failure) or as a reply needs (thrown, saved even with nothing marked); without one,
    // it only saves, throwing its failure.
    void publishMarked(SaveFailure failure);
    void endPass(Pass& pass, SaveFailure failure);

    // The record held under the identifier; none for a project the registry does not hold.
    AppServerProjectRecord* find(const AgentProject::ID& projectID);
    static Conversation* conversation(AppServerProjectRecord& record, const Conversation::ID& conversationID);

    Projects m_projects;
    ManifestWriter m_manifestWriter;
    std::vector<std::function<void()>> m_saveWatchers;
    Changes m_changes;
    // Set while the publisher lives; without one (a registry on its own) a pass's end only saves.
    RegistryPublisher* m_publisher = nullptr;
    // What a pass holds of the registry: a pass can outlive it (one in a coroutine resumed after
    // the server went), and ends with nothing to publish then. Owns nothing.
    std::shared_ptr<ProjectRegistry> m_self { this, [](ProjectRegistry*) { } };
};

// The changes of one piece of work (a rescan, a sync, a client's request) that are told
// together at its end, once, rather than each at the end of the turn it was made in: the
// work hands the pass to each change it makes, and may span suspensions. A pass ends once, at
// end() or when it goes. Its end saves everything marked in the registry (the pass's changes
// and any others not yet saved) and then tells what the pass's changes name (unless it tells
// nobody), what it was asked to tell, and the others' changes. A pass that goes without being
// ended and holds nothing of its own (no change was made in it, nothing to tell) publishes
// nothing; one ended while nothing is marked saves nothing, unless its save is thrown.
//
// Passes do not nest by themselves: other work may run and make passes of its own while one
// waits, so a pass made while another is open is a pass of its own, ended on its own. Work
// that belongs to its caller's pass is handed that pass, and its changes are told at the end
// of the caller's.
//
// A pass left by an exception (a failed step, a stop) tells nobody: its changes stay in memory
// and are saved with the next save, as a failed request leaves them.
class ProjectRegistry::Pass {
public:
    // A pass stays where it was made (pass() hands it over without a move); work that joins it
    // is handed it by reference.
    Pass(Pass&&) = delete;
    Pass& operator=(Pass&&) = delete;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    // Ends the pass as end() does with a logged failure, when it holds something of its own and
    // no exception leaves its scope.
    ~Pass();

    // The record is told `what` at the end as well, whatever the pass changed of it (an icon,
    // which is no field of the record; a restore that tells the project list only).
    void tell(const AgentProject::ID& projectID, Told what);
    // Ends the pass now, for a step that must follow what it told (a reply, a message to the
    // service). A thrown failure tells nobody and leaves the changes to the next save; thrown is
    // also a save with nothing marked, as a reply that confirms a save needs. A registry gone
    // meanwhile publishes nothing, and a thrown end fails as stopped.
    void end(SaveFailure failure = SaveFailure::logged);
    bool isOpen() const { return m_open; }

private:
    friend class ProjectRegistry;
    Pass(ProjectRegistry& registry, std::string what, Telling telling);

    std::weak_ptr<ProjectRegistry> m_registry;
    std::string m_what;
    Telling m_telling;
    std::vector<Changes::Project> m_told;
    // A change was made within the pass.
    bool m_changed = false;
    bool m_open = true;
    // How many exceptions were in flight when the pass began: more at its destruction means
    // one is leaving its scope.
    int m_uncaught;
};

} // namespace vorlix
