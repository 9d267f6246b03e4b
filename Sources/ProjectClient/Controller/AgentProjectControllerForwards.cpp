// The operations that belong to the controller's owners, each handed to its owner unchanged.
#include "ProjectClient/Controller/AgentProjectController.h"

namespace vorlix {

// MARK: Project list

std::shared_ptr<AgentProjectState> AgentProjectController::state(const AgentProject::ID& projectID) const
{
    // The pointer comes back as the list owner gave it, with no test for null here. Being shared,
    // the caller's copy keeps the state object alive for as long as the caller holds it, so a
    // long-lived holder should mind what it retains.
    return m_projectList.state(projectID);
}

// Not a coroutine itself: it has no co_await, so the caller receives the owner's own task with no
// second one wrapped around it. It passes on only the stop token and takes no strong reference to
// the controller, so nothing here keeps the controller alive while the task runs.
Task<> AgentProjectController::waitForInitialLoad(std::stop_token stop)
{
    return m_projectList.waitForInitialLoad(std::move(stop));
}

// Gives out a number and not the continuations, so a caller can observe how many there are but
// cannot resume or drop one through this call.
std::size_t AgentProjectController::initialSnapshotContinuationCount() const
{
    return m_projectList.initialSnapshotContinuationCount();
}

// The list is passed by const reference all the way, so the caller's subscription state is read
// and not consumed, and can be used again after the call.
void AgentProjectController::syncProjectList(const ProjectListSubscription::State& list)
{
    m_projectList.syncProjectList(list);
}

// Taken by value so the owner can reorder its own vector. A caller that passes a named vector
// keeps it untouched and pays for one copy; one that passes a temporary or moves its vector in
// pays for none.
std::vector<AgentProject::ID> AgentProjectController::orderedByUpdate(std::vector<AgentProject::ID> projectIDs) const
{
    return m_projectList.orderedByUpdate(std::move(projectIDs));
}

// Returns a set, so the identifiers come in no order worth relying on. A caller that shows them
// must sort first, for instance by copying them into a vector for orderedByUpdate.
std::unordered_set<AgentProject::ID> AgentProjectController::projectIDs() const
{
    return m_projectList.projectIDs();
}

std::string AgentProjectController::projectName(const AgentProject::ID& projectID) const
{
    return m_projectList.projectName(projectID);
}

// An empty optional must stay distinct from a real date, so it is passed on as it is and no
// substitute date is filled in.
std::optional<Date> AgentProjectController::projectUpdatedAt(const AgentProject::ID& projectID) const
{
    return m_projectList.projectUpdatedAt(projectID);
}

std::optional<SupportedPlatforms> AgentProjectController::supportedPlatforms(const AgentProject::ID& projectID) const
{
    return m_projectList.supportedPlatforms(projectID);
}

// Gives the import's identifier alone; githubImport below gives the record itself. The identifier
// is what projectIDs, freshSiblingProjectID and siblingSessionRows take to find the projects of
// the same import.
std::optional<GitHubImport::ID> AgentProjectController::githubImportID(const AgentProject::ID& projectID) const
{
    return m_projectList.githubImportID(projectID);
}

std::optional<GitHubImport> AgentProjectController::githubImport(const AgentProject::ID& projectID) const
{
    return m_projectList.githubImport(projectID);
}

// The lookup needs both the repository slug and the installation. The slug goes on exactly as
// given, with no trimming or change of case here, so the caller must pass it in the form the list
// owner compares.
std::optional<AgentProject::ID> AgentProjectController::projectID(const std::string& repoSlug, std::int64_t installationID) const
{
    return m_projectList.projectID(repoSlug, installationID);
}

// Shares its name with the overload that takes no argument, and the argument picks between them:
// with an import it yields a vector of that import's projects, without one a set. The two results
// are different container types and cannot be swapped for each other.
std::vector<AgentProject::ID> AgentProjectController::projectIDs(const GitHubImport::ID& importID) const
{
    return m_projectList.projectIDs(importID);
}

std::unordered_map<GitHubImport::ID, std::vector<AgentProject::ID>> AgentProjectController::projectIDsByGitHubImport() const
{
    return m_projectList.projectIDsByGitHubImport();
}

std::optional<AgentProject::ID> AgentProjectController::freshSiblingProjectID(const GitHubImport::ID& importID) const
{
    return m_projectList.freshSiblingProjectID(importID);
}

// The import comes first and the active project second. The active project is an argument because
// the controller serves several windows, so the caller has to say which project it means.
std::vector<SessionRow> AgentProjectController::siblingSessionRows(
    const GitHubImport::ID& importID, const AgentProject::ID& activeProjectID) const
{
    return m_projectList.siblingSessionRows(importID, activeProjectID);
}

std::vector<SessionRow> AgentProjectController::conversationSessionRows(const AgentProject::ID& projectID) const
{
    return m_projectList.conversationSessionRows(projectID);
}

bool AgentProjectController::isOnFeatureBranch(const AgentProject::ID& projectID) const
{
    return m_projectList.isOnFeatureBranch(projectID);
}

// MARK: Conversation

std::vector<Conversation> AgentProjectController::conversations(const AgentProject::ID& projectID) const
{
    return m_conversation.conversations(projectID);
}

// Returns a family and not an optional, so a caller cannot tell from the result alone whether the
// conversation was found. currentConversationID is the lookup that can answer with nothing.
AIModel::Family AgentProjectController::modelFamily(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const
{
    return m_conversation.modelFamily(projectID, conversationID);
}

std::optional<Conversation::ID> AgentProjectController::currentConversationID(const AgentProject::ID& projectID) const
{
    return m_conversation.currentConversationID(projectID);
}

bool AgentProjectController::isAgentBusy(const AgentProject::ID& projectID) const
{
    return m_conversation.isAgentBusy(projectID);
}

// Test the optional before reading the number: one that holds 0.0 has a value and counts as true,
// while an empty one means there is no fraction to show. Treating the two alike would draw an
// unknown usage as an unused context.
std::optional<double> AgentProjectController::contextUsageFraction(
    const AgentProject::ID& projectID, const Conversation::ID& conversationID) const
{
    return m_conversation.contextUsageFraction(projectID, conversationID);
}

// The identifier is taken by value, unlike in the plain lookups, since a task can outlive the
// statement that made it and a reference to the caller's variable might dangle by then.
Task<> AgentProjectController::startNewConversation(AgentProject::ID projectID, std::stop_token stop)
{
    return m_conversation.startNewConversation(std::move(projectID), std::move(stop));
}

void AgentProjectController::switchConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID)
{
    m_conversation.switchConversation(projectID, conversationID);
}

// Names the conversation to change, whereas selectModel below names just the project. This task
// also carries no result, while that of selectModel yields a bool, so a caller that needs to know
// the outcome has to use the other one.
Task<> AgentProjectController::setConversationModel(
    AIModel::Family family, AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)
{
    return m_conversation.setConversationModel(family, std::move(projectID), std::move(conversationID), std::move(stop));
}

Task<bool> AgentProjectController::selectModel(AIModel::Family family, AgentProject::ID projectID, std::stop_token stop)
{
    return m_conversation.selectModel(family, std::move(projectID), std::move(stop));
}

// An absent value stays absent: with customInstructions and model both std::nullopt, the owner
// receives two empty optionals, and no default is chosen here. An empty parts vector is likewise
// passed on without a check. Each argument is moved once and not read afterwards.
Task<> AgentProjectController::sendMessage(AgentProject::ID projectID, std::vector<ContentPart> parts,
    std::optional<std::string> customInstructions, std::optional<AIModel::Family> model, std::stop_token stop)
{
    return m_conversation.sendMessage(
        std::move(projectID), std::move(parts), std::move(customInstructions), std::move(model), std::move(stop));
}

void AgentProjectController::stopAgent(const AgentProject::ID& projectID)
{
    m_conversation.stopAgent(projectID);
}

// A refusal takes the same path as a consent, with approved set to false, so a caller has to make
// this call for both outcomes. The request identifier ties the decision to one request.
void AgentProjectController::resolveASCSetup(const AgentProject::ID& projectID, std::string requestID, bool approved)
{
    m_conversation.resolveASCSetup(projectID, std::move(requestID), approved);
}

// The answers travel as one map, so a question can have one answer string at most, and all of them
// go in a single call. The map is moved, which leaves the caller's own copy alone unless it was
// moved in.
void AgentProjectController::respondToQuestion(
    const AgentProject::ID& projectID, std::string requestId, std::map<std::string, std::string> answers)
{
    m_conversation.respondToQuestion(projectID, std::move(requestId), std::move(answers));
}

// Lends the messages instead of copying them, which matters for a long transcript. The caller does
// not own what the pointer refers to, must not delete it, and should test for null before use, as
// a null is passed on unchanged.
const ShownTranscriptMessages::Messages* AgentProjectController::transcriptMessages(const AgentProject::ID& projectID) const
{
    return m_conversation.transcriptMessages(projectID);
}

MessageSendState AgentProjectController::messageSendState(const AgentProject::ID& projectID) const
{
    return m_conversation.messageSendState(projectID);
}

std::optional<std::string> AgentProjectController::errorText(const AgentProject::ID& projectID) const
{
    return m_conversation.errorText(projectID);
}

void AgentProjectController::clearError(const AgentProject::ID& projectID)
{
    m_conversation.clearError(projectID);
}

// The event is consumed: it is moved into the owner, so it can be handled once. The project is
// passed separately and by reference, because this call just reads it.
void AgentProjectController::handleTranscriptEvent(TranscriptSubscription::Event event, const AgentProject::ID& projectID)
{
    m_conversation.handleTranscriptEvent(std::move(event), projectID);
}

// The limit is a signed number and is not clamped here, so 0 or a negative value reaches the owner
// just as 20 would. Callers should pass a positive count.
void AgentProjectController::loadTranscriptHistory(const AgentProject::ID& projectID, std::int64_t turnLoadLimit)
{
    m_conversation.loadTranscriptHistory(projectID, turnLoadLimit);
}

bool AgentProjectController::isTranscriptLoading(const AgentProject::ID& projectID) const
{
    return m_conversation.isTranscriptLoading(projectID);
}

// MARK: Files and icons

std::optional<AppServerFileSystemInfo> AgentProjectController::fileSystemInfo(const AgentProject::ID& projectID) const
{
    return m_files.fileSystemInfo(projectID);
}

std::vector<ProjectFileNode> AgentProjectController::fileTree(const AgentProject::ID& projectID) const
{
    return m_files.fileTree(projectID);
}

// The return type needs its class qualifier because it stands before the function's name, where
// the class scope is not open yet. Binding is an alias of ProjectFileEditing's own template, so
// the owner's binding is returned with no conversion.
AgentProjectController::Binding<std::set<ProjectFilePath>> AgentProjectController::selectedPathsBinding(const AgentProject::ID& projectID)
{
    return m_files.selectedPathsBinding(projectID);
}

AgentProjectController::Binding<std::set<ProjectFilePath>> AgentProjectController::expandedPathsBinding(const AgentProject::ID& projectID)
{
    return m_files.expandedPathsBinding(projectID);
}

// The paths are a full set and not one path to add. Note the order too: the value comes first and
// the project second, as in setFileText, while deleteFiles has them the other way round.
void AgentProjectController::setSelectedPaths(std::set<ProjectFilePath> paths, const AgentProject::ID& projectID)
{
    m_files.setSelectedPaths(std::move(paths), projectID);
}

// Takes no path, so the file has to come from the selection already kept for the project. Set the
// selection first, or call openFile, which is told its path.
void AgentProjectController::openSelectedFile(const AgentProject::ID& projectID)
{
    m_files.openSelectedFile(projectID);
}

std::optional<ProjectFilePath> AgentProjectController::openFilePath(const AgentProject::ID& projectID) const
{
    return m_files.openFilePath(projectID);
}

AgentProjectController::Binding<std::string> AgentProjectController::fileTextBinding(const AgentProject::ID& projectID)
{
    return m_files.fileTextBinding(projectID);
}

void AgentProjectController::setFileText(std::string text, const AgentProject::ID& projectID)
{
    m_files.setFileText(std::move(text), projectID);
}

// Carries no text, and neither does flushPendingWrite: what is written has to be what is already
// held for the project. An edit must therefore be handed over, as with setFileText, before a write
// is asked for.
void AgentProjectController::scheduleFileWrite(const AgentProject::ID& projectID)
{
    m_files.scheduleFileWrite(projectID);
}

void AgentProjectController::flushPendingWrite(const AgentProject::ID& projectID)
{
    m_files.flushPendingWrite(projectID);
}

// Called on the class and not on an owner object, so no project of this controller is consulted.
// The answer concerns the tree passed in, and a caller with an outdated tree gets an answer about
// that tree.
bool AgentProjectController::isFilePath(const ProjectFilePath& path, const std::vector<ProjectFileNode>& tree)
{
    return ProjectFileEditing::isFilePath(path, tree);
}

bool AgentProjectController::fileTreeContainsPath(const ProjectFilePath& path, const std::vector<ProjectFileNode>& tree)
{
    return ProjectFileEditing::fileTreeContainsPath(path, tree);
}

std::set<ProjectFilePath> AgentProjectController::filesOnly(
    const std::set<ProjectFilePath>& paths, const std::vector<ProjectFileNode>& tree)
{
    return ProjectFileEditing::filesOnly(paths, tree);
}

// Returns a new set and leaves the given one as it was, so a caller that wants to prune a
// selection must store the result.
std::set<ProjectFilePath> AgentProjectController::stillPresent(
    const std::set<ProjectFilePath>& paths, const std::vector<ProjectFileNode>& tree)
{
    return ProjectFileEditing::stillPresent(paths, tree);
}

Task<> AgentProjectController::openFile(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop)
{
    return m_files.openFile(std::move(projectID), std::move(path), std::move(stop));
}

void AgentProjectController::reconcileFileSelection(const AgentProject::ID& projectID)
{
    m_files.reconcileFileSelection(projectID);
}

// The identifier is taken by value and moved on because a handler is called later, for events that
// arrive after this function has returned. A reference to the caller's variable could be dead by
// then.
SubscriptionEventHandler<ProjectContentSubscription> AgentProjectController::projectContentEventHandler(AgentProject::ID projectID)
{
    return m_files.projectContentEventHandler(std::move(projectID));
}

// Returns nothing to wait on. Both shared pointers are handed over by value, so work begun here
// can hold the subscription and the file content after the caller has let go of them.
void AgentProjectController::startLocalEditRetirement(
    std::shared_ptr<Subscription<FileTextSubscription>> subscription, AgentProject::ID projectID, std::shared_ptr<FileContent> fileContent)
{
    m_files.startLocalEditRetirement(std::move(subscription), std::move(projectID), std::move(fileContent));
}

void AgentProjectController::deleteFiles(const AgentProject::ID& projectID, std::set<ProjectFilePath> paths)
{
    m_files.deleteFiles(projectID, std::move(paths));
}

// The result has two kinds of emptiness: no data at all, which is an empty optional, and data of
// zero bytes, which is what an empty file holds. Callers should test the optional and not the
// size.
Task<std::optional<Data>> AgentProjectController::fetchFileData(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop)
{
    return m_files.fetchFileData(std::move(projectID), std::move(path), std::move(stop));
}

// Takes a path within the project and yields a std::filesystem::path, which is a path on this
// machine's file system. The two types keep a project path from being opened locally by mistake.
Task<std::optional<std::filesystem::path>> AgentProjectController::previewFilePath(
    AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop)
{
    return m_files.previewFilePath(std::move(projectID), std::move(path), std::move(stop));
}

std::optional<AgentAppIcon> AgentProjectController::appIcon(const AgentProject::ID& projectID) const
{
    return m_files.appIcon(projectID);
}

std::shared_ptr<Subscription<ProjectIconSubscription>> AgentProjectController::iconSubscription(const AgentProject::ID& projectID) const
{
    return m_files.iconSubscription(projectID);
}

// Yields the subscription through a task that must be awaited, whereas iconSubscription above
// answers at once with a pointer that may need a null test.
Task<std::shared_ptr<Subscription<ProjectIconSubscription>>> AgentProjectController::ensureIconSubscription(
    AgentProject::ID projectID, std::stop_token stop)
{
    return m_files.ensureIconSubscription(std::move(projectID), std::move(stop));
}

void AgentProjectController::setProjectIcon(const AppIcon& icon, const AgentProject::ID& projectID)
{
    m_files.setProjectIcon(icon, projectID);
}

// MARK: Version history

std::optional<AppServerRestoreTimelineContent> AgentProjectController::restoreTimeline(const AgentProject::ID& projectID) const
{
    return m_versionHistory.restoreTimeline(projectID);
}

std::optional<GitCommit::ID> AgentProjectController::selectedVersionCommitID(const AgentProject::ID& projectID) const
{
    return m_versionHistory.selectedVersionCommitID(projectID);
}

AppServerRestoreState AgentProjectController::restoreState(const AgentProject::ID& projectID) const
{
    return m_versionHistory.restoreState(projectID);
}

std::optional<std::string> AgentProjectController::currentBranchName(const AgentProject::ID& projectID) const
{
    return m_versionHistory.currentBranchName(projectID);
}

std::optional<QUrl> AgentProjectController::currentBranchPullRequestURL(const AgentProject::ID& projectID) const
{
    return m_versionHistory.currentBranchPullRequestURL(projectID);
}

std::optional<DefaultBranchUpdateStatus> AgentProjectController::defaultBranchUpdateStatus(const AgentProject::ID& projectID) const
{
    return m_versionHistory.defaultBranchUpdateStatus(projectID);
}

void AgentProjectController::selectVersion(const AgentProject::ID& projectID, const GitCommit::ID& commitID)
{
    m_versionHistory.selectVersion(projectID, commitID);
}

Task<> AgentProjectController::refreshRestoreTimeline(AgentProject::ID projectID, std::stop_token stop)
{
    return m_versionHistory.refreshRestoreTimeline(std::move(projectID), std::move(stop));
}

// The bool is passed on unread, so the caller is the one who must look at it. Which version is
// meant is not an argument: it has to be chosen beforehand, as with selectVersion.
Task<bool> AgentProjectController::applyRestore(AgentProject::ID projectID, std::stop_token stop)
{
    return m_versionHistory.applyRestore(std::move(projectID), std::move(stop));
}

void AgentProjectController::endVersionHistory(const AgentProject::ID& projectID)
{
    m_versionHistory.endVersionHistory(projectID);
}

// The owner's function is static and so has no controller from which to look up a connection. It
// works with the one passed in, even if the controller's connection field changes meanwhile.
Task<> AgentProjectController::cancelPreviewTask(
    std::shared_ptr<AppServerConnection> connection, AgentProject::ID projectID, std::stop_token stop)
{
    return ProjectVersionHistory::cancelPreviewTask(std::move(connection), std::move(projectID), std::move(stop));
}

// The caller states whether a preview was running, since the static function has no project state
// of its own to ask. That has to be read before the state is cleared, or the answer would be lost.
Task<> AgentProjectController::endVersionHistoryTask(bool wasPreviewing, std::shared_ptr<AppServerConnection> connection,
    AgentProject::ID projectID, std::shared_ptr<Subscription<RestoreTimelineSubscription>> subscription, std::stop_token stop)
{
    return ProjectVersionHistory::endVersionHistoryTask(
        wasPreviewing, std::move(connection), std::move(projectID), std::move(subscription), std::move(stop));
}

// MARK: Previews

std::vector<PreviewSlotID> AgentProjectController::orderedSlotIDs(std::vector<PreviewSlotID> slotIDs)
{
    return ProjectSimulatorSignaling::orderedSlotIDs(std::move(slotIDs));
}

Task<> AgentProjectController::subscribeSimulator(AgentProject::ID projectID, std::stop_token stop)
{
    return m_simulator.subscribeSimulator(std::move(projectID), std::move(stop));
}

SubscriptionEventHandler<SimulatorSubscription> AgentProjectController::simulatorEventHandler(AgentProject::ID projectID)
{
    return m_simulator.simulatorEventHandler(std::move(projectID));
}

void AgentProjectController::handleSimulatorEvent(SubscriptionTraits<SimulatorSubscription>::Event event, const AgentProject::ID& projectID)
{
    m_simulator.handleSimulatorEvent(std::move(event), projectID);
}

void AgentProjectController::resetSlot(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.resetSlot(projectID, slotID);
}

void AgentProjectController::clearAllSlotStates(const AgentProject::ID& projectID)
{
    m_simulator.clearAllSlotStates(projectID);
}

// Static, so self is its one link to the controller. The strong pointer is moved along and not
// copied, which leaves the task's side holding the reference and none behind in this function.
Task<> AgentProjectController::fetchDeviceInfo(
    std::shared_ptr<AgentProjectController> self, AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    return ProjectSimulatorSignaling::fetchDeviceInfo(std::move(self), std::move(projectID), std::move(slotID), std::move(stop));
}

void AgentProjectController::stopRemoteStream(const AgentProject::ID& projectID, const PreviewSlotID& slotID, bool markDisconnected)
{
    m_simulator.stopRemoteStream(projectID, slotID, markDisconnected);
}

// Told apart from the overload above by the third argument: a bool selects the immediate form and
// a stop token the task, and neither type converts to the other. Use this one when later steps
// must wait for the stream to stop.
Task<> AgentProjectController::stopRemoteStream(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    return m_simulator.stopRemoteStream(std::move(projectID), std::move(slotID), std::move(stop));
}

void AgentProjectController::startRemoteStreamIfNeeded(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.startRemoteStreamIfNeeded(projectID, slotID);
}

void AgentProjectController::requestRemoteStream(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.requestRemoteStream(projectID, slotID);
}

void AgentProjectController::handlePreviewGroupEvent(const PreviewGroupEvent& event, const AgentProject::ID& projectID)
{
    m_simulator.handlePreviewGroupEvent(event, projectID);
}

void AgentProjectController::handleStreamOffer(std::string sdp, const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.handleStreamOffer(std::move(sdp), projectID, slotID);
}

void AgentProjectController::noteFirstFrameRendered(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.noteFirstFrameRendered(projectID, slotID);
}

// Names the project alone, unlike the commands below, which also need the preview slot they act
// on.
void AgentProjectController::simulatorRun(const AgentProject::ID& projectID)
{
    m_simulator.simulatorRun(projectID);
}

// A toggle takes no target value, so the caller cannot ask for a particular appearance.
// simulatorSetContentSizeCategory differs in that it is given the category wanted.
void AgentProjectController::simulatorToggleAppearance(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.simulatorToggleAppearance(projectID, slotID);
}

void AgentProjectController::simulatorRotate(const AgentProject::ID& projectID, const PreviewSlotID& slotID, RotationDirection direction)
{
    m_simulator.simulatorRotate(projectID, slotID, direction);
}

void AgentProjectController::simulatorToggleKeyboard(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.simulatorToggleKeyboard(projectID, slotID);
}

void AgentProjectController::simulatorSetContentSizeCategory(
    const AgentProject::ID& projectID, const PreviewSlotID& slotID, ContentSizeCategory category)
{
    m_simulator.simulatorSetContentSizeCategory(projectID, slotID, category);
}

void AgentProjectController::simulatorToggleIncreaseContrast(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.simulatorToggleIncreaseContrast(projectID, slotID);
}

void AgentProjectController::simulatorGoHome(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.simulatorGoHome(projectID, slotID);
}

void AgentProjectController::simulatorLock(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.simulatorLock(projectID, slotID);
}

void AgentProjectController::simulatorActivateSiri(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.simulatorActivateSiri(projectID, slotID);
}

void AgentProjectController::simulatorPressSideButton(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.simulatorPressSideButton(projectID, slotID);
}

void AgentProjectController::simulatorPressActionButton(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.simulatorPressActionButton(projectID, slotID);
}

void AgentProjectController::simulatorOpenAppSwitcher(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.simulatorOpenAppSwitcher(projectID, slotID);
}

void AgentProjectController::simulatorActivateSlot(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulator.simulatorActivateSlot(projectID, slotID);
}

} // namespace vorlix
