/*
 * Answers questions about a project's past by walking its commits from currentCommitID back
 * through previousCommitID. The links come from stored data, so the walks remember visited ids and
 * end at a commit that is absent or already seen. A rollbackCommitID splits the line: commits
 * newer than it count as undone until the walk meets it. Session adds the pending changes on top,
 * through its messages() view.
 */
#include "Client/Session/Session.h"

#include <algorithm>
#include <unordered_set>

namespace vorlix {

namespace {

// The fill's denominator: the context the agent is measured against, in tokens.
constexpr double contextTokens = 100000.0;

} // namespace

// Returns both lists oldest first. With commits A, B, C, D, current D and rollback B, the walk
// collects D and C, moves them to undone on reaching B, then collects B and A: current is A, B and
// undone is C, D. If the walk never meets the rollback commit, all it found stays in current.
VorlixClient::Session::CommitHistory VorlixClient::Session::Storage::commitHistory(const ClassicProject::ID& projectID) const
{
    const auto& allProjects = projects.value();
    const auto project = allProjects.find(projectID);
    if (project == allProjects.end() || !project->second.currentCommitID)
        return {};
    std::optional<Commit::ID> marker = project->second.rollbackCommitID;
    const auto& allCommits = commits.value();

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

// True only when ancestor lies strictly before later. With A, B, C in line, C and A give true, A
// and C give false because A has no predecessor, and B with itself gives false.
bool VorlixClient::Session::Storage::commit(const std::optional<Commit::ID>& later, const std::optional<Commit::ID>& ancestor) const
{
    if (!later || !ancestor)
        return false;
    const auto& allCommits = commits.value();
    // A line that loops back on itself without meeting the ancestor would otherwise be
    // walked for ever.
    std::unordered_set<Commit::ID> visited;
    std::optional<Commit::ID> next = later;
    while (next) {
        const auto found = allCommits.find(*next);
        if (found == allCommits.end() || !visited.insert(*next).second)
            return false;
        if (found->second.id == *ancestor)
            return *ancestor != *later;
        next = found->second.previousCommitID;
    }
    return false;
}

// Takes the newest commit still in effect whose message has usage. Input 30000, cache creation
// 5000 and cache read 15000 give 50000 / 100000 = 0.5. The result is not capped, so it can exceed
// 1. If the walk never meets the rollback commit, there is no value.
std::optional<double> VorlixClient::Session::Storage::contextFill(const ClassicProject::ID& projectID) const
{
    const auto& allProjects = projects.value();
    const auto project = allProjects.find(projectID);
    if (project == allProjects.end() || !project->second.currentCommitID)
        return std::nullopt;
    std::optional<Commit::ID> marker = project->second.rollbackCommitID;
    const auto& allCommits = commits.value();
    const auto& allMessages = messages.value();

    std::unordered_set<Commit::ID> visited;
    std::optional<Commit::ID> next = project->second.currentCommitID;
    while (next) {
        const auto found = allCommits.find(*next);
        if (found == allCommits.end() || visited.contains(*next))
            return std::nullopt;
        const Commit& commit = found->second;
        visited.insert(commit.id);
        // Advanced before the marker test, since its continue would otherwise revisit the same
        // commit and end the walk as a loop.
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
                return static_cast<double>(usage.inputTokens + usage.cacheCreationInputTokens + usage.cacheReadInputTokens) / contextTokens;
            }
        }
        // Tested after the usage, so the commit that opens a conversation still counts while older
        // ones do not.
        if (commit.startsNewConversation)
            return std::nullopt;
    }
    return std::nullopt;
}

// Undone commits are included, unlike in contextFill. Commits without a message or usage add
// nothing, so an empty history gives a default AIUsage.
AIUsage VorlixClient::Session::totalUsage(const ClassicProject::ID& projectID) const
{
    const CommitHistory history = commitHistory(projectID);
    const MessageMap view = messages();
    AIUsage total;
    const auto add = [&](const std::vector<Commit>& commits) {
        for (const Commit& commit : commits) {
            if (!commit.messageID)
                continue;
            const auto found = view.find(*commit.messageID);
            if (found == view.end() || !found->second.usage)
                continue;
            total += *found->second.usage;
        }
    };
    add(history.current);
    add(history.undone);
    return total;
}

std::vector<Message> VorlixClient::Session::messages(const ProjectReference& projectID) const
{
    std::vector<Message> result;
    // The map is a temporary copy, so its messages can be moved out. It is unordered, and so is
    // the result.
    for (auto& [id, message] : messages()) {
        if (message.projectID == projectID)
            result.push_back(std::move(message));
    }
    return result;
}

} // namespace vorlix
