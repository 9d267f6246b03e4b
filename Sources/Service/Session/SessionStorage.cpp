/*
 * Copies the store and answers questions about a project's commits by walking from newer to older
 * through previousCommitID. Each walk keeps the ids it has visited, so it ends even when the links
 * form a loop. Two of the walks start at the project's current commit and treat its rollback
 * commit as the border between undone and live commits; the ancestor check starts at whichever
 * commit it is given and ignores projects.
 */
#include "Service/Session/SessionStorage.h"

#include <algorithm>
#include <unordered_set>

namespace vorlix {

namespace {

// The fill's denominator: the context the agent is measured against, in tokens.
constexpr double contextTokens = 100000.0;

} // namespace

// The values go into the new store's own fields, so an entry later put into or erased from one
// store does not show in the other.
std::shared_ptr<SessionStorage> SessionStorage::copy() const
{
    auto other = std::make_shared<SessionStorage>();
    other->m_projects.set(m_projects.value());
    other->m_agentProjects.set(m_agentProjects.value());
    other->m_messages.set(m_messages.value());
    other->m_commits.set(m_commits.value());
    other->m_messageUsageCache.set(m_messageUsageCache.value());
    return other;
}

SessionStorage::CommitHistory SessionStorage::commitHistory(const ClassicProject::ID& projectID) const
{
    const auto& allProjects = m_projects.value();
    const auto project = allProjects.find(projectID);
    if (project == allProjects.end() || !project->second.currentCommitID)
        return {};
    std::optional<Commit::ID> marker = project->second.rollbackCommitID;
    const auto& allCommits = m_commits.value();

    // Commits are collected newest first and both parts reversed at the end. For a line A, B, C
    // with C current and B the rollback commit, the walk collects C, moves it to undone on meeting
    // B, then collects B and A, giving current A, B and undone C. A rollback commit that is not on
    // the line leaves everything in current.
    CommitHistory history;
    std::unordered_set<Commit::ID> visited;
    std::optional<Commit::ID> next = project->second.currentCommitID;
    while (next) {
        const auto found = allCommits.find(*next);
        if (found == allCommits.end() || visited.contains(*next))
            break;
        const Commit& commit = found->second;
        if (marker && *marker == commit.id) {
            // Everything newer than the rollback commit was undone; the split happens once.
            history.undone = std::exchange(history.current, {});
            marker.reset();
        }
        history.current.push_back(commit);
        visited.insert(commit.id);
        next = commit.previousCommitID;
    }
    std::reverse(history.current.begin(), history.current.end());
    std::reverse(history.undone.begin(), history.undone.end());
    return history;
}

bool SessionStorage::commit(const std::optional<Commit::ID>& later, const std::optional<Commit::ID>& ancestor) const
{
    if (!later || !ancestor)
        return false;
    const auto& allCommits = m_commits.value();
    // A line that loops back on itself without meeting the ancestor would otherwise be
    // walked for ever.
    std::unordered_set<Commit::ID> visited;
    std::optional<Commit::ID> next = later;
    while (next) {
        const auto found = allCommits.find(*next);
        if (found == allCommits.end() || !visited.insert(*next).second)
            return false;
        // The first commit looked at is `later` itself, so equal ids stop here at once with false.
        if (found->second.id == *ancestor)
            return *ancestor != *later;
        next = found->second.previousCommitID;
    }
    return false;
}

std::optional<double> SessionStorage::contextFill(const ClassicProject::ID& projectID) const
{
    const auto& allProjects = m_projects.value();
    const auto project = allProjects.find(projectID);
    if (project == allProjects.end() || !project->second.currentCommitID)
        return std::nullopt;
    // While the marker is set, commits are passed over. If the rollback commit is never met, no
    // commit is measured and the result is absent.
    std::optional<Commit::ID> marker = project->second.rollbackCommitID;
    const auto& allCommits = m_commits.value();
    const auto& allMessages = m_messages.value();

    std::unordered_set<Commit::ID> visited;
    std::optional<Commit::ID> next = project->second.currentCommitID;
    while (next) {
        const auto found = allCommits.find(*next);
        if (found == allCommits.end() || visited.contains(*next))
            return std::nullopt;
        const Commit& commit = found->second;
        visited.insert(commit.id);
        // The step to the older commit is taken before the checks below, because a skipped commit
        // goes straight back to the loop's condition.
        next = commit.previousCommitID;
        if (marker) {
            // Undone commits do not count; the rollback commit is where the line resumes.
            if (*marker != commit.id)
                continue;
            marker.reset();
        }
        if (commit.messageID) {
            const auto message = allMessages.find(*commit.messageID);
            if (message != allMessages.end() && message->second.usage) {
                const AIUsage& usage = *message->second.usage;
                // For example, 20,000 input, 5,000 cache creation and 50,000 cache read tokens
                // give 0.75.
                return static_cast<double>(usage.inputTokens + usage.cacheCreationInputTokens + usage.cacheReadInputTokens) / contextTokens;
            }
        }
        // Tested after the commit's own message, so the commit that opens a conversation can still
        // supply the figure, while older conversations cannot.
        if (commit.startsNewConversation)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace vorlix
