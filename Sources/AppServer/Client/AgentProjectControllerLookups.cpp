/*
 * Answers questions about projects, conversations and models from state held in memory, without
 * sending anything to the server. Lookups go through state(projectID) or walk statesByID, and an
 * unknown project gives an empty result or a fixed default. Where a transcript subscription
 * exists, its state takes the place of the list values, and a saved transcript state stands in
 * until the first snapshot. The registry at the end maps server identities to controllers, with
 * the default controller as the fallback in resolve.
 */
#include "AppServer/Client/AgentProjectController.h"

#include <algorithm>

namespace vorlix {

namespace {

// Newest first; a stable sort, undated ones after every dated one.
std::vector<AgentProject::ID> newestFirst(std::vector<std::pair<AgentProject::ID, std::optional<Date>>> dated)
{
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        // Two undated entries compare false both ways, as do two equal dates, so the stable sort
        // keeps their order. Dates 3, none, 5 come out as 5, 3, none.
        if (!b.second)
            return a.second.has_value();
        return a.second && *a.second > *b.second;
    });
    std::vector<AgentProject::ID> ids;
    ids.reserve(dated.size());
    for (auto& entry : dated)
        ids.push_back(std::move(entry.first));
    return ids;
}

// Tokens the GPT models keep for themselves, off both the used count and the window.
constexpr std::int64_t gptReservedTokens = 12000;
// Used when the turn result names no window; less the reserved tokens it leaves a divisor of
// 260000.
constexpr std::int64_t gptDefaultWindow = 272000;
// Serves as the default and as a floor: a smaller reported window is raised to it.
constexpr std::int64_t claudeMinimumWindow = 200000;

} // namespace

std::unordered_set<AgentProject::ID> AgentProjectController::projectIDs() const
{
    std::unordered_set<AgentProject::ID> ids;
    for (const auto& [projectID, state] : statesByID.value())
        ids.insert(projectID);
    return ids;
}

// An unknown project and one without a name read the same. A name that is present but empty is
// returned as it is.
std::string AgentProjectController::projectName(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    if (!projectState || !projectState->projectName.value())
        return "Project";
    return *projectState->projectName.value();
}

std::optional<Date> AgentProjectController::projectUpdatedAt(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    return projectState ? projectState->projectUpdatedAt.value() : std::nullopt;
}

// The project content outranks the list, but only if it names platforms; content without them
// falls through to the list value.
std::optional<SupportedPlatforms> AgentProjectController::supportedPlatforms(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    if (!projectState)
        return std::nullopt;
    if (const auto content = projectState->projectContentState(); content && content->supportedPlatforms)
        return content->supportedPlatforms;
    return projectState->listSupportedPlatforms.value();
}

std::optional<GitHubImport::ID> AgentProjectController::githubImportID(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    return projectState ? projectState->githubImportID.value() : std::nullopt;
}

// The project may carry an import ID that githubImports does not hold, and that gives no value
// just as a missing ID does.
std::optional<GitHubImport> AgentProjectController::githubImport(const AgentProject::ID& projectID) const
{
    const auto importID = githubImportID(projectID);
    if (!importID)
        return std::nullopt;
    const auto& imports = githubImports.value();
    const auto found = imports.find(*importID);
    return found == imports.end() ? std::nullopt : std::optional(found->second);
}

// Finds a project for a repository through its import or, while it has no import ID, through its
// pending import. If several match, the iteration order of statesByID decides.
std::optional<AgentProject::ID> AgentProjectController::projectID(const std::string& repoSlug, std::int64_t installationID) const
{
    // A set, because more than one import can have the same slug and installation.
    std::unordered_set<GitHubImport::ID> matching;
    for (const auto& [importID, import] : githubImports.value()) {
        if (import.repoSlug == repoSlug && import.installationID == installationID)
            matching.insert(importID);
    }
    for (const auto& [projectID, projectState] : statesByID.value()) {
        if (const auto& importID = projectState->githubImportID.value()) {
            if (matching.contains(*importID))
                return projectID;
            // An import ID settles the matter: a pending import left beside it is not looked at.
            continue;
        }
        const auto& pending = projectState->pendingGitHubImport.value();
        if (pending && pending->repoSlug == repoSlug && pending->installationID == installationID)
            return projectID;
    }
    return std::nullopt;
}

std::vector<AgentProject::ID> AgentProjectController::projectIDs(const GitHubImport::ID& importID) const
{
    std::vector<std::pair<AgentProject::ID, std::optional<Date>>> dated;
    for (const auto& [projectID, projectState] : statesByID.value()) {
        // A project without an import compares unequal to every ID, so it needs no test of its
        // own.
        if (projectState->githubImportID.value() == importID)
            dated.emplace_back(projectID, projectState->projectUpdatedAt.value());
    }
    return newestFirst(std::move(dated));
}

// Groups in one pass and then sorts each group, which gives the same order as projectIDs for a
// single import. An import without projects has no entry.
std::unordered_map<GitHubImport::ID, std::vector<AgentProject::ID>> AgentProjectController::projectIDsByGitHubImport() const
{
    std::unordered_map<GitHubImport::ID, std::vector<std::pair<AgentProject::ID, std::optional<Date>>>> grouped;
    for (const auto& [projectID, projectState] : statesByID.value()) {
        if (const auto& importID = projectState->githubImportID.value())
            grouped[*importID].emplace_back(projectID, projectState->projectUpdatedAt.value());
    }
    std::unordered_map<GitHubImport::ID, std::vector<AgentProject::ID>> result;
    for (auto& [importID, dated] : grouped)
        result.emplace(importID, newestFirst(std::move(dated)));
    return result;
}

// Relies on projectIDs being newest first, so the newest fitting project is returned.
std::optional<AgentProject::ID> AgentProjectController::freshSiblingProjectID(const GitHubImport::ID& importID) const
{
    for (const auto& projectID : projectIDs(importID)) {
        const auto list = conversations(projectID);
        // Only the first conversation is examined: a project counts as fresh when it has none or
        // when that one has no name.
        if (list.empty() || list.front().name.empty())
            return projectID;
    }
    return std::nullopt;
}

std::vector<Conversation> AgentProjectController::conversations(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    if (!projectState)
        return {};
    const auto& live = projectState->transcriptSubscription.value();
    if (!live)
        return projectState->listConversations.value();
    // As the shown transcript state, without copying its messages.
    const auto& saved = projectState->previousTranscriptState.value();
    // The condition groups as (snapshot received or nothing saved), so the saved state is read
    // only when it exists.
    return live->state().hasReceivedSnapshot || !saved ? live->state().conversations : saved->conversations;
}

// Sonnet is the answer for an unknown project, an unlisted conversation or one without a model.
// Without a transcript subscription the list conversations are not consulted, even if they name a
// model.
AIModel::Family AgentProjectController::modelFamily(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const
{
    const auto projectState = state(projectID);
    if (!projectState || !projectState->transcriptSubscription.value())
        return AIModel::Family::sonnet;
    for (const auto& conversation : conversations(projectID)) {
        if (conversation.id == conversationID)
            return conversation.model.value_or(AIModel::Family::sonnet);
    }
    return AIModel::Family::sonnet;
}

std::optional<Conversation::ID> AgentProjectController::shownConversationID(const AgentProjectState& state)
{
    const auto& live = state.transcriptSubscription.value();
    if (!live)
        return state.listConversationID.value();
    // The pending choice always comes from the live state; the server's from the shown one.
    const auto& current = live->state();
    // Tested before the pending ID, so a pending clear wins. No value here means that a new
    // conversation is being shown, and the server's active one must not show through.
    if (current.hasPendingActiveConversationIDClear)
        return std::nullopt;
    if (current.pendingActiveConversationID)
        return current.pendingActiveConversationID;
    const auto& saved = state.previousTranscriptState.value();
    return current.hasReceivedSnapshot || !saved ? current.activeConversationID : saved->activeConversationID;
}

std::optional<Conversation::ID> AgentProjectController::currentConversationID(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    return projectState ? shownConversationID(*projectState) : std::nullopt;
}

// Sending and stopping both count as busy; a project whose content is missing does not.
bool AgentProjectController::isAgentBusy(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    if (!projectState)
        return false;
    const auto content = projectState->projectContentState();
    return content && content->sendState != AppServerSendState::idle;
}

std::optional<double> AgentProjectController::contextUsageFraction(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const
{
    const auto projectState = state(projectID);
    if (!projectState || !projectState->transcriptSubscription.value())
        return std::nullopt;
    const auto& live = projectState->transcriptSubscription.value()->state();
    // The turn result belongs to the conversation the server has active, so for another one there
    // is no figure to give. A choice still pending does not count here.
    if (live.activeConversationID != conversationID)
        return std::nullopt;
    if (!live.turnResult || !live.turnResult->usage)
        return std::nullopt;
    const auto& usage = *live.turnResult->usage;
    const auto window = live.turnResult->contextWindow;
    const auto cached = usage.inputTokens + usage.cacheCreationInputTokens + usage.cacheReadInputTokens;
    if (AIModel::isGPT(modelFamily(projectID, conversationID))) {
        // A window of 12000 or less would make the divisor below zero or negative.
        if (window && *window <= gptReservedTokens)
            return std::nullopt;
        // Output counts for this family too. With 60000 input and cached tokens, 4000 output and
        // no window given, 52000 of 260000 are used, or 0.2; a total under 12000 gives 0.
        const auto used = std::max<std::int64_t>(0, cached + usage.outputTokens - gptReservedTokens);
        return std::min(1.0, double(used) / double(window.value_or(gptDefaultWindow) - gptReservedTokens));
    }
    // Output is left out here. A reported window of 100000 is raised to 200000, so 50000 tokens
    // give 0.25.
    const auto divisor = std::max(window.value_or(claudeMinimumWindow), claudeMinimumWindow);
    return std::min(1.0, double(cached) / double(divisor));
}

// MARK: Controllers of other servers

namespace {

// Created at first use and kept until the program ends. It owns its controllers, and the map has
// no lock of its own, so registering must not overlap with a lookup.
std::unordered_map<ServerIdentity, std::shared_ptr<AgentProjectController>>& remoteControllers()
{
    static std::unordered_map<ServerIdentity, std::shared_ptr<AgentProjectController>> registry;
    return registry;
}

} // namespace

// A reference that names no remote server goes straight to the default controller, without a look
// at the registry.
std::shared_ptr<AgentProjectController> AgentProjectController::resolve(
    const ProjectReference& reference, std::shared_ptr<AgentProjectController> defaultController)
{
    const auto* remote = std::get_if<ProjectReference::Remote>(&reference.value);
    if (!remote)
        return defaultController;
    // A server nobody registered yet is served by the default controller rather than by none.
    auto registered = controller(remote->server);
    return registered ? registered : defaultController;
}

std::shared_ptr<AgentProjectController> AgentProjectController::controller(const ServerIdentity& identity)
{
    const auto& registry = remoteControllers();
    const auto found = registry.find(identity);
    return found == registry.end() ? nullptr : found->second;
}

// A second registration for the same identity replaces the first; whoever still holds the earlier
// controller keeps it alive.
void AgentProjectController::registerController(std::shared_ptr<AgentProjectController> controller, const ServerIdentity& identity)
{
    remoteControllers().insert_or_assign(identity, std::move(controller));
}

} // namespace vorlix
