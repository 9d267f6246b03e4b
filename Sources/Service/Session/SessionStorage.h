#pragma once

#include "Service/Classic/ClassicProject.h"
#include "Service/Classic/Commit.h"
#include "Service/Endpoints/MessageUsage.h"
#include "Service/Records/AgentProject.h"
#include "Service/Records/Message.h"
#include "Service/Session/ObservedField.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorlix {

// A signed-in session's store of the user's records. Every entry sits under its own id. Its
// values are read through the fields' read-only views (value and changes) and written only
// through the operations below. Writing a value equal to the stored one tells nobody, except
// for agentProjects (which do not compare): every write of it tells. One entry put, changed
// or erased is one change, whether or not the entry was there. Main thread only.
class SessionStorage {
public:
    using ProjectMap = std::unordered_map<ClassicProject::ID, ClassicProject>;
    using AgentProjectMap = std::unordered_map<AgentProject::ID, AgentProject>;
    using MessageMap = std::unordered_map<Message::ID, Message>;
    using CommitMap = std::unordered_map<Commit::ID, Commit>;

    // A project's commit line split where the user rolled back, each part oldest first:
    // `current` ends with the rollback commit while one on the line is set (else with the
    // current commit), `undone` holds the commits after it in the order they were made.
    struct CommitHistory {
        std::vector<Commit> current;
        std::vector<Commit> undone;
        bool operator==(const CommitHistory&) const = default;
    };

    const ObservedField<ProjectMap>& projects() const { return m_projects; }
    const ObservedField<AgentProjectMap, FieldWrites::notifyAlways>& agentProjects() const { return m_agentProjects; }
    const ObservedField<MessageMap>& messages() const { return m_messages; }
    const ObservedField<CommitMap>& commits() const { return m_commits; }
    const ObservedField<std::optional<MessageUsage>>& messageUsageCache() const { return m_messageUsageCache; }

    void setProjects(ProjectMap projects) { m_projects.set(std::move(projects)); }
    void setAgentProjects(AgentProjectMap projects) { m_agentProjects.set(std::move(projects)); }
    void setMessages(MessageMap messages) { m_messages.set(std::move(messages)); }
    void setCommits(CommitMap commits) { m_commits.set(std::move(commits)); }
    void setMessageUsageCache(std::optional<MessageUsage> usage) { m_messageUsageCache.set(std::move(usage)); }
    // The whole list under their ids, a later duplicate replacing an earlier one.
    void replaceProjects(const std::vector<ClassicProject>& projects) { m_projects.set(dictionaryOf<ProjectMap>(projects)); }
    void replaceAgentProjects(const std::vector<AgentProject>& projects) { m_agentProjects.set(dictionaryOf<AgentProjectMap>(projects)); }

    void putProject(ClassicProject project) { put(m_projects, std::move(project)); }
    void putAgentProject(AgentProject project) { put(m_agentProjects, std::move(project)); }
    void putMessage(Message message) { put(m_messages, std::move(message)); }
    void putCommit(Commit commit) { put(m_commits, std::move(commit)); }
    void eraseProject(const ClassicProject::ID& id) { erase(m_projects, id); }
    void eraseAgentProject(const AgentProject::ID& id) { erase(m_agentProjects, id); }
    void eraseMessage(const Message::ID& id) { erase(m_messages, id); }
    void eraseCommit(const Commit::ID& id) { erase(m_commits, id); }

    // Changes one stored entry in place; false, and nobody told, when the store lacks it.
    template<typename Fn>
    bool modifyProject(const ClassicProject::ID& id, Fn&& change)
    {
        return modify(m_projects, id, std::forward<Fn>(change));
    }
    template<typename Fn>
    bool modifyAgentProject(const AgentProject::ID& id, Fn&& change)
    {
        return modify(m_agentProjects, id, std::forward<Fn>(change));
    }

    // A new store with the same five values.
    std::shared_ptr<SessionStorage> copy() const;

    // Read-only walks of a project's commit line (currentCommitID, then each
    // previousCommitID), over this store alone: pending changes are not in it. A commit
    // missing from the store ends a walk, and so does one met a second time (a cycle).
    CommitHistory commitHistory(const ClassicProject::ID& projectID) const;
    // Whether `later` has `ancestor` on its line before it; never a commit of itself.
    bool commit(const std::optional<Commit::ID>& later, const std::optional<Commit::ID>& ancestor) const;
    // The share of the agent's context taken by the newest exchange of the current
    // conversation: its input, cache creation and cache read tokens over 100,000 (not
    // clamped). Absent when the conversation has no message with usage yet.
    std::optional<double> contextFill(const ClassicProject::ID& projectID) const;

private:
    template<typename Map, typename List>
    static Map dictionaryOf(const List& list)
    {
        Map map;
        for (const auto& element : list)
            map.insert_or_assign(element.id, element);
        return map;
    }
    template<typename Field, typename Value>
    static void put(Field& field, Value value)
    {
        field.mutate([&](auto& all) { all.insert_or_assign(value.id, std::move(value)); });
    }
    template<typename Field, typename ID>
    static void erase(Field& field, const ID& id)
    {
        field.mutate([&](auto& all) { all.erase(id); });
    }
    template<typename Field, typename ID, typename Fn>
    static bool modify(Field& field, const ID& id, Fn&& change)
    {
        if (!field.value().contains(id))
            return false;
        field.mutate([&](auto& all) { std::forward<Fn>(change)(all.at(id)); });
        return true;
    }

    ObservedField<ProjectMap> m_projects;
    ObservedField<AgentProjectMap, FieldWrites::notifyAlways> m_agentProjects;
    ObservedField<MessageMap> m_messages;
    ObservedField<CommitMap> m_commits;
    ObservedField<std::optional<MessageUsage>> m_messageUsageCache;
};

} // namespace vorlix
