/*
 * Keeps one observed state per project in step with the server's list and answers lookups from
 * those states. observeProjectList passes the newest snapshot to syncProjectList, which drops
 * vanished projects, replaces the imports, then updates or creates states. It ends by releasing
 * the callers parked in waitForInitialLoad, so they resume with the states in place. The lookups
 * and session rows read the same observed fields, and the rows also ask the controller's
 * conversation side for names and dates.
 */
#include "ProjectClient/Controller/ProjectListSync.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectProtocol/Repository/DefaultBranchNames.h"
#include "Base/Async/Detach.h"
#include "Base/Async/PostTo.h"
#include "Foundation/Observation/AsyncObservations.h"

#include <algorithm>

namespace vorlix {

namespace {

// Waiters of the initial load are resumed with these reasons.
constexpr int initialLoadCompleted = 1;
constexpr int waiterStopped = 2;

// Newest first; a stable sort, undated ones after every dated one.
std::vector<AgentProject::ID> newestFirst(std::vector<std::pair<AgentProject::ID, std::optional<Date>>> dated)
{
    // With b undated, a goes first only if it is dated, so two undated entries compare equal and
    // keep their order, as the sort requires. Dates none, 5, 9 come out as 9, 5, none.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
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

} // namespace

ProjectListSync::ProjectListSync(AgentProjectController& controller) : m_controller(controller)
{ }

std::shared_ptr<AgentProjectState> ProjectListSync::state(const AgentProject::ID& projectID) const
{
    const auto& states = statesByID.value();
    const auto found = states.find(projectID);
    // Null stands for an unknown project, and the lookups below turn it into their own empty
    // answer.
    return found == states.end() ? nullptr : found->second;
}

Task<> ProjectListSync::waitForInitialLoad(std::stop_token stop)
{
    if (hasCompletedInitialLoad.value())
        co_return;
    if (stop.stop_requested())
        throw CancelledError();
    // The map outlives this wait: the controller is held until it ends.
    auto self = m_controller.shared_from_this();
    // Each wait gets its own number, so a stopped caller can remove its entry without touching
    // those of the others.
    const auto id = m_nextContinuationID++;
    Resumption resumption;
    m_initialSnapshotContinuations.emplace(id, resumption);
    // The callback captures its own copy of the resumption, so it doesn't depend on the map entry,
    // which completeInitialLoad may already have taken away.
    std::stop_callback onStop(stop, [resumption] { resumption.fire(waiterStopped); });
    const int reason = co_await resumption;
    // After a stop this removes the caller from the waiting count. After completion the map has
    // already been emptied and the erase does nothing. The access goes through self, which has
    // kept the controller alive during the wait.
    self->m_projectList.m_initialSnapshotContinuations.erase(id);
    if (reason == waiterStopped)
        throw CancelledError();
}

void ProjectListSync::completeInitialLoad()
{
    if (hasCompletedInitialLoad.value())
        return;
    // Set before the waiters are fired, so that code they run, or a new caller, already finds the
    // load completed and doesn't queue up again.
    hasCompletedInitialLoad.set(true);
    // The map is swapped out before the loop. A waiter erases its own entry on resuming, and that
    // must not change the map being walked here.
    for (const auto& [id, resumption] : std::exchange(m_initialSnapshotContinuations, {}))
        resumption.fire(initialLoadCompleted);
}

// MARK: Project list

Task<> ProjectListSync::observeProjectList(std::shared_ptr<Subscription<ProjectListSubscription>> subscription,
    std::weak_ptr<AgentProjectController> controller, std::stop_token stop)
{
    // Only the newest list counts: lists that came while one was being applied are skipped.
    using List = ProjectListSubscription::State;
    AsyncObservations<std::shared_ptr<const List>> observations(
        AsyncStream<std::shared_ptr<const List>>::BufferingPolicy::bufferingNewest(1), [subscription](ObservationTracker& tracker) {
            tracker.read(subscription->observableState());
            // Not copied: the list is read when it is applied, by then the newest there is.
            return std::shared_ptr<const List>(subscription, &subscription->state());
        });
    auto lists = observations.makeAsyncIterator();
    while (auto list = co_await lists.next(stop)) {
        // Before the first snapshot the list says nothing about which projects exist. Applying it
        // would drop the states of all projects it lacks and complete the initial load too early.
        if (!(*list)->hasReceivedSnapshot)
            continue;
        // Locked anew for each list, so waiting for the next one doesn't keep the controller
        // alive.
        if (auto alive = controller.lock())
            alive->projectList().syncProjectList(**list);
    }
}

void ProjectListSync::applyRecord(AgentProjectState& state, const AppServerProjectRecord& record, bool isExisting)
{
    state.projectName.set(record.name);
    state.projectCreatedAt.set(record.createdAt);
    state.projectUpdatedAt.set(record.updatedAt);
    state.projectAccentColor.set(record.accentColor);
    state.isRemix.set(record.isRemix);
    // The state keeps only the import's ID. The record itself lives in githubImports, where
    // githubImport() looks it up.
    state.githubImportID.set(record.githubImport ? std::optional(record.githubImport->id) : std::nullopt);
    state.githubBranch.set(record.githubBranch);
    // The locally noted import has served its purpose once the server's record names a real one.
    // Until then it stays, and projectID() can still find the project by it.
    if (isExisting && record.githubImport)
        state.pendingGitHubImport.set(std::nullopt);
    state.listSupportedPlatforms.set(record.supportedPlatforms);
    state.listConversations.set(record.conversations);
    state.listConversationID.set(record.conversationID);
}

void ProjectListSync::syncProjectList(const ProjectListSubscription::State& list)
{
    const auto& projects = list.projects;
    // Collected first, because erasing from the map while walking it would invalidate the
    // iterator.
    std::vector<AgentProject::ID> vanished;
    for (const auto& [projectID, state] : statesByID.value()) {
        if (!projects.contains(projectID))
            vanished.push_back(projectID);
    }
    for (const auto& projectID : vanished) {
        // A copy of the shared pointer, so the state outlives its removal from the map below.
        auto state = statesByID.value().at(projectID);
        if (auto icon = state->iconSubscription.value()) {
            std::weak_ptr<AgentProjectController> weak = m_controller.weak_from_this();
            // Unsubscribing waits for a later turn of the event loop, outside this pass over the
            // states. By then the controller or its connection may be gone, hence both checks.
            postTo(currentThreadContext(), [weak, icon] {
                auto controller = weak.lock();
                if (!controller || !controller->connection.value())
                    return;
                detach(controller->connection.value()->unsubscribe(icon), AgentProjectController::logger());
            });
        }
        statesByID.mutate([&](StatesByID& states) { states.erase(projectID); });
    }

    // Built from nothing each time, so imports that no project names any more disappear. Projects
    // sharing an import collapse into one entry, and the record visited last wins.
    GitHubImports imports;
    for (const auto& [projectID, record] : projects) {
        if (record.githubImport)
            imports.insert_or_assign(record.githubImport->id, *record.githubImport);
    }
    // Published before the states take their new import IDs, so a reader following such an ID
    // finds its import already there.
    githubImports.set(std::move(imports));

    for (const auto& [projectID, record] : projects) {
        // An existing state is updated in place. Whoever holds it keeps a live object, and the
        // fields the list doesn't carry, such as subscriptions, survive.
        if (auto existing = state(projectID)) {
            applyRecord(*existing, record, true);
            continue;
        }
        auto created = std::make_shared<AgentProjectState>();
        // Filled before it is inserted, so readers told of the new entry never see it blank.
        applyRecord(*created, record, false);
        statesByID.mutate([&, &id = projectID](StatesByID& states) { states.emplace(id, std::move(created)); });
    }
    // Comes last, so resumed waiters find the states of the whole list. Later calls return at
    // once.
    completeInitialLoad();
}

// MARK: Lookups

std::unordered_set<AgentProject::ID> ProjectListSync::projectIDs() const
{
    std::unordered_set<AgentProject::ID> ids;
    for (const auto& [projectID, state] : statesByID.value())
        ids.insert(projectID);
    return ids;
}

std::string ProjectListSync::projectName(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    if (!projectState || !projectState->projectName.value())
        return "Project";
    return *projectState->projectName.value();
}

std::optional<Date> ProjectListSync::projectUpdatedAt(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    return projectState ? projectState->projectUpdatedAt.value() : std::nullopt;
}

std::optional<SupportedPlatforms> ProjectListSync::supportedPlatforms(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    if (!projectState)
        return std::nullopt;
    // The open content wins only if it names platforms itself. Otherwise the answer falls back to
    // those from the project list.
    if (const auto content = projectState->projectContentState(); content && content->supportedPlatforms)
        return content->supportedPlatforms;
    return projectState->listSupportedPlatforms.value();
}

std::optional<GitHubImport::ID> ProjectListSync::githubImportID(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    return projectState ? projectState->githubImportID.value() : std::nullopt;
}

std::optional<GitHubImport> ProjectListSync::githubImport(const AgentProject::ID& projectID) const
{
    const auto importID = githubImportID(projectID);
    if (!importID)
        return std::nullopt;
    const auto& imports = githubImports.value();
    const auto found = imports.find(*importID);
    // An ID whose import is not in the map gives none, just like a project without an import.
    return found == imports.end() ? std::nullopt : std::optional(found->second);
}

std::optional<AgentProject::ID> ProjectListSync::projectID(const std::string& repoSlug, std::int64_t installationID) const
{
    // Several imports may share a repository and installation, so all matching IDs are gathered
    // before the projects are searched.
    std::unordered_set<GitHubImport::ID> matching;
    for (const auto& [importID, import] : githubImports.value()) {
        if (import.repoSlug == repoSlug && import.installationID == installationID)
            matching.insert(importID);
    }
    for (const auto& [projectID, projectState] : statesByID.value()) {
        // A project with a listed import is judged by that alone. Its pending import counts only
        // while the listed ID is absent. If several projects match, the map's unspecified order
        // decides which is returned.
        if (const auto& importID = projectState->githubImportID.value()) {
            if (matching.contains(*importID))
                return projectID;
            continue;
        }
        const auto& pending = projectState->pendingGitHubImport.value();
        if (pending && pending->repoSlug == repoSlug && pending->installationID == installationID)
            return projectID;
    }
    return std::nullopt;
}

std::vector<AgentProject::ID> ProjectListSync::projectIDs(const GitHubImport::ID& importID) const
{
    std::vector<std::pair<AgentProject::ID, std::optional<Date>>> dated;
    for (const auto& [projectID, projectState] : statesByID.value()) {
        // A project without an import holds an empty optional, which equals no ID, so it is left
        // out.
        if (projectState->githubImportID.value() == importID)
            dated.emplace_back(projectID, projectState->projectUpdatedAt.value());
    }
    return newestFirst(std::move(dated));
}


std::optional<AgentProject::ID> ProjectListSync::freshSiblingProjectID(const GitHubImport::ID& importID) const
{
    for (const auto& projectID : projectIDs(importID)) {
        const auto list = m_controller.conversation().conversations(projectID);
        // Only the first conversation is examined: a project whose first one is unnamed counts as
        // fresh even if later ones have names. The walk is newest first, so the first hit is the
        // newest.
        if (list.empty() || list.front().name.empty())
            return projectID;
    }
    return std::nullopt;
}

std::vector<AgentProject::ID> ProjectListSync::orderedByUpdate(std::vector<AgentProject::ID> projectIDs) const
{
    const auto updatedAt = [this](const AgentProject::ID& projectID) {
        const auto projectState = state(projectID);
        return projectState ? projectState->projectUpdatedAt.value() : std::nullopt;
    };
    // The same order as newestFirst. With A undated, B and C at 3 and D at 7, the list A, B, C, D
    // becomes D, B, C, A.
    std::stable_sort(projectIDs.begin(), projectIDs.end(), [&](const AgentProject::ID& a, const AgentProject::ID& b) {
        const auto first = updatedAt(a);
        const auto second = updatedAt(b);
        if (!second)
            return first.has_value();
        return first && *first > *second;
    });
    return projectIDs;
}

// MARK: Session picker

std::vector<SessionRow> ProjectListSync::siblingSessionRows(const GitHubImport::ID& importID, const AgentProject::ID& activeProjectID) const
{
    std::vector<SessionRow> rows;
    for (auto& projectID : projectIDs(importID)) {
        const auto list = m_controller.conversation().conversations(projectID);
        // Points into the local list, so it is valid only within this pass of the loop.
        const Conversation* first = list.empty() ? nullptr : &list.front();
        // Compared before the row is built, because building it moves the ID away.
        const bool isActive = projectID == activeProjectID;
        rows.push_back(SessionRow {
            .kind = SessionRow::Kind::sibling(std::move(projectID)),
            .name = first && !first->name.empty() ? first->name : "New Session",
            .branch = first ? first->branch : std::nullopt,
            .lastMessageAt = first ? std::optional(first->lastMessageAt) : std::nullopt,
            .isActive = isActive,
        });
    }
    return rows;
}

std::vector<SessionRow> ProjectListSync::conversationSessionRows(const AgentProject::ID& projectID) const
{
    // Read first, so the rows and their active mark come from one state.
    const auto active = m_controller.conversation().currentConversationID(projectID);
    std::vector<SessionRow> rows;
    for (auto& conversation : m_controller.conversation().conversations(projectID)) {
        // Taken before the conversation's ID is moved into the row. Without a current conversation
        // no row is active.
        const bool isActive = active && *active == conversation.id;
        rows.push_back(SessionRow {
            .kind = SessionRow::Kind::conversation(std::move(conversation.id)),
            .name = conversation.name.empty() ? "New Conversation" : std::move(conversation.name),
            .branch = std::move(conversation.branch),
            .lastMessageAt = conversation.lastMessageAt,
            .isActive = isActive,
        });
    }
    return rows;
}

bool ProjectListSync::isOnFeatureBranch(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    if (!projectState)
        return false;
    // The saved state still tells the branch while no subscription is open.
    auto content = projectState->projectContentState();
    if (!content)
        content = projectState->previousProjectContentState.value();
    // An unknown project, missing content or an unknown branch name all give false, so true means
    // that a branch name is known and is not among the default ones.
    return content && content->currentBranchName && !DefaultBranchNames::contains(*content->currentBranchName);
}

} // namespace vorlix
