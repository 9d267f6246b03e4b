/*
 * Keeps subscriptions to the observable parts behind one project and folds their notifications
 * into one queued call of the owner's callback. Some watched objects hang off others, so a change
 * in a holder has the whole set dropped and built again, while a change in a plain value is just
 * reported. Both kinds go through the same pending flag. A rebuild runs before the callback, so
 * the callback finds the new objects already watched.
 */
#include "App/State/ProjectChangeWatch.h"

#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Service/Streams/EditorSocketConnection.h"

#include <QMetaObject>

#include <utility>

namespace vorlix {

ProjectChangeWatch::ProjectChangeWatch(std::shared_ptr<ProjectStateManager> stateManager, Draft draft, std::function<void()> onChange, QObject* parent)
    : QObject(parent), m_stateManager(std::move(stateManager)), m_draft(draft), m_onChange(std::move(onChange))
{ }

ProjectChangeWatch::~ProjectChangeWatch() = default;

void ProjectChangeWatch::watch(const OpenProject& project)
{
    m_project = project;
    rewatch();
}

// The choice outlives a change of project, so it may be made before or after watch().
void ProjectChangeWatch::setWatchesFiles(bool watchesFiles)
{
    m_watchesFiles = watchesFiles;
    rewatch();
}

// Several changes in one turn of the event loop end in one callback: sendAgentMessage clears the
// text, the attachments, the additions and the new-conversation flag before its first wait, and
// the view hears of it once. The queued call has this object as its context, so Qt drops it if the
// watch is destroyed first.
void ProjectChangeWatch::changed()
{
    if (m_isPending)
        return;
    m_isPending = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the work below, so that a change made by rewatch or by the callback
        // itself queues another round instead of being swallowed.
        m_isPending = false;
        if (std::exchange(m_needsRewatch, false))
            rewatch();
        if (m_onChange)
            m_onChange();
    }, Qt::QueuedConnection);
}

void ProjectChangeWatch::rewatch()
{
    // Dropped first, so that the early returns below leave nothing tied to an earlier project.
    m_watches.clear();
    if (!m_project || !m_stateManager)
        return;
    const auto tell = [this](auto) { changed(); };
    // What holds the watched objects: when it changes, they may be others. The watches are
    // made again from the event loop, never inside one of their own notifications.
    const auto again = [this](auto) {
        m_needsRewatch = true;
        changed();
    };
    m_watches.push_back(m_stateManager->entriesChanges().observe(again));
    m_watches.push_back(m_stateManager->newProjectEntryChanges().observe(again));
    // Makes the entry if the project has none, which changes the entries observed above; a rewatch
    // that follows from it finds the entry and makes no other.
    const auto state = m_stateManager->state(*m_project);
    m_watches.push_back(state->messageSendState.changes().observe(tell));
    m_watches.push_back(state->startNewConversation.changes().observe(tell));
    m_watches.push_back(state->statusText.changes().observe(tell));
    m_watches.push_back(state->addedUnsupportedFrameworks.changes().observe(tell));
    m_watches.push_back(state->showOverwriteHistoryAlert.changes().observe(tell));
    // A classic project's stream: whether it has brought the project's first content.
    m_watches.push_back(state->socketConnection.changes().observe(again));
    // Without an open stream there is nothing to observe here; the watch on socketConnection leads
    // back once one is set. That field also carries the count of holds, so a second hold causes a
    // rewatch too.
    if (const auto& held = state->socketConnection.value(); held && held->connection)
        m_watches.push_back(held->connection->hasReceivedInitialContent().observeChanges([this] { changed(); }));
    if (m_draft == Draft::watched) {
        m_watches.push_back(state->message.changes().observe(tell));
        m_watches.push_back(state->attachments.changes().observe(tell));
        m_watches.push_back(state->newProjectSystemAdditions.changes().observe(tell));
    }
    // New and classic projects end here, as the rest belongs to an agent project.
    const auto projectID = m_project->agentProjectID();
    if (!projectID)
        return;
    const auto controller = AgentProjectController::resolve(*m_project->reference(), m_stateManager->agentProjectController());
    if (!controller)
        return;
    m_watches.push_back(controller->statesByID.changes().observe(again));
    // May be missing at first. The watch on statesByID is already in place, so a later arrival
    // starts the rewatch that gets past this point.
    const auto agent = controller->projectList().state(*projectID);
    if (!agent)
        return;
    // These three fields hold objects that are observed themselves further down. Replacing one
    // needs a rewatch, or the view would go on listening to the old object.
    m_watches.push_back(agent->projectContentSubscription.changes().observe(again));
    m_watches.push_back(agent->transcriptSubscription.changes().observe(again));
    m_watches.push_back(agent->restoreTimelineSubscription.changes().observe(again));
    m_watches.push_back(agent->versionHistorySelectedCommitID.changes().observe(tell));
    m_watches.push_back(agent->previousProjectContentState.changes().observe(tell));
    m_watches.push_back(agent->previousTranscriptState.changes().observe(tell));
    m_watches.push_back(agent->pendingUserMessageText.changes().observe(tell));
    m_watches.push_back(agent->transportError.changes().observe(tell));
    m_watches.push_back(agent->listConversationID.changes().observe(tell));
    m_watches.push_back(agent->listConversations.changes().observe(tell));
    m_watches.push_back(agent->isRemix.changes().observe(tell));
    m_watches.push_back(agent->githubImportID.changes().observe(tell));
    if (const auto& content = agent->projectContentSubscription.value())
        m_watches.push_back(content->observableState().observe(tell));
    if (m_watchesFiles) {
        m_watches.push_back(agent->selectedPaths.changes().observe(tell));
        m_watches.push_back(agent->expandedPaths.changes().observe(tell));
        // Two levels can be swapped here, the open file and the subscription inside it, so both
        // use the rewatch; the path and the edited text are plain values.
        m_watches.push_back(agent->fileContent.changes().observe(again));
        if (const auto& file = agent->fileContent.value()) {
            m_watches.push_back(file->path.changes().observe(tell));
            m_watches.push_back(file->localText.changes().observe(tell));
            m_watches.push_back(file->subscription.changes().observe(again));
            if (const auto& text = file->subscription.value())
                m_watches.push_back(text->observableState().observe(tell));
        }
    }
    if (const auto& transcript = agent->transcriptSubscription.value())
        m_watches.push_back(transcript->observableState().observe(tell));
    if (const auto& timeline = agent->restoreTimelineSubscription.value())
        m_watches.push_back(timeline->observableState().observe(tell));
}

} // namespace vorlix
