/*
 * Keeps a project's transcript column in step with its state: session picker, message list, status
 * row, composer, and a spinner while a classic project still waits for its first content.
 * Observers of the project binding, the project state, the session store and the font size all end
 * in refresh(), which reads the state anew and pushes it into the child widgets. User actions come
 * back from the list through handle(), which sends them to the agent controller, the classic edit
 * stream or a dialog. Dialog boxes are built on first use and reused, with their answers read when
 * they close. Drawer updates and classic history updates are queued, so bursts collapse into one
 * pass.
 */
#include "App/Transcript/TranscriptView.h"

#include "App/Kit/BusyIndicator.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectChangeWatch.h"
#include "App/State/SessionStoreWatch.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Service/Session/Session.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "Transcript/List/SharedProjectEmptyTranscriptView.h"
#include "Transcript/List/TranscriptList.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/Alert.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>
#include <utility>

namespace vorlix {

namespace {

// Drawers that read and act alike: the rows need not be made again.
bool sameDrawers(const std::vector<InputField::DrawerContent>& a, const std::vector<InputField::DrawerContent>& b)
{
    // The four-iterator form also compares lengths, so one drawer against two is unequal without
    // reading past the end. Order counts too. Button actions are not compared, so a drawer that
    // differs in nothing but its action keeps the old one; such actions should look up their
    // target when they run.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const InputField::DrawerContent& x, const InputField::DrawerContent& y) {
        return x.id == y.id && x.iconSystemName == y.iconSystemName && x.primaryText == y.primaryText && x.secondaryText == y.secondaryText
            && std::equal(x.trailingButtons.begin(), x.trailingButtons.end(), y.trailingButtons.begin(), y.trailingButtons.end(),
                [](const auto& p, const auto& q) { return p.title == q.title && p.isDisabled == q.isDisabled; });
    });
}

} // namespace

// Widgets come first, then the observers, then one explicit refresh, because refresh() touches
// nearly every member made here.
TranscriptView::TranscriptView(Binding<OpenProject> project, Binding<std::optional<std::string>> restoreCommitTitle,
    InputField::Services services, std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), m_project(std::move(project)), m_restoreCommitTitle(std::move(restoreCommitTitle)), m_services(std::move(services)),
      m_waiting(new BusyIndicator(32, this)),
      m_watch(new ProjectChangeWatch(m_services.stateManager, ProjectChangeWatch::Draft::ignored, [this] { refresh(); }, this))
{
    // The list is constructed from m_content below, so the action callback has to be in it by
    // then.
    m_content.context = transcriptContext();
    // The list, with the shared project's placeholder over it, centred.
    auto* listLayers = new QWidget(this);
    auto* layers = new QGridLayout(listLayers);
    layers->setContentsMargins(0, 0, 0, 0);
    m_list = new TranscriptList(m_content, std::move(defaults), listLayers);
    layers->addWidget(m_list, 0, 0);
    m_sharedProjectPlaceholder = new SharedProjectEmptyTranscriptView(listLayers);
    m_sharedProjectPlaceholder->hide();
    layers->addWidget(m_sharedProjectPlaceholder, 0, 0, Qt::AlignCenter);
    m_composer = new InputField(m_project, m_services, InputField::Style::standard, InputField::Size::regular, this);
    // The callback holds a copy of the binding, not this view. Clearing the title also removes the
    // "Restored to" drawer, by way of m_restoreTitleWatch.
    auto restore = m_restoreCommitTitle;
    m_composer->setOnMessageSent([restore] { restore.set(std::nullopt); });

    // What a classic send is doing, while it says.
    m_statusRow = new QWidget(this);
    auto* statusLine = new QHBoxLayout(m_statusRow);
    statusLine->setContentsMargins(Theme::standard, Theme::tight, Theme::standard, Theme::tight);
    statusLine->setSpacing(Theme::compact);
    statusLine->addWidget(new BusyIndicator(14, m_statusRow));
    m_statusLabel = new QLabel(m_statusRow);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    m_statusLabel->setFont(Theme(palette()).font(Theme::TypeSize::Callout));
    statusLine->addWidget(m_statusLabel, 1);
    m_statusRow->setAccessibleName(QStringLiteral("Status"));
    m_statusRow->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_waiting, 1, Qt::AlignCenter);
    // The alert is queued so that it opens after the state has finished notifying its observers.
    // With this view as the context object, the call is dropped if the view is destroyed first.
    m_newSessionWatch = m_newSessionState->observe([this](const NewSessionState& state) {
        if (state.error)
            QMetaObject::invokeMethod(this, [this] { showNewSessionError(); }, Qt::QueuedConnection);
        // The new-session button waits while one is being started.
        refreshDrawers();
    });
    m_restoreTitleWatch = m_restoreCommitTitle.observe([this] { refreshDrawers(); });
    // The container itself stays shown and just its children are hidden, so for a new project,
    // which has no list, its stretch still holds the composer at the bottom.
    column->addWidget(listLayers, 1);
    column->addWidget(m_statusRow, 0);
    column->addWidget(m_composer, 0);
    m_waiting->setAccessibleName(QStringLiteral("Loading"));

    // The watch moves to the new project before the refresh, so later changes are reported for the
    // project now on show.
    m_projectWatch = m_project.observe([this] {
        m_watch->watch(m_project.get());
        refresh();
    });
    if (m_services.appStateManager)
        m_fontSizeWatch = m_services.appStateManager->transcriptFontSizeChanges().observe([this](std::uint64_t) { refresh(); });
    if (m_services.session) {
        // A classic project's history lives in the session: what a turn and the edit stream
        // store, and the uploads still on their way (a rollback shows at once).
        m_sessionWatch = std::make_unique<SessionStoreWatch>(
            *m_services.session, SessionStoreWatch::Records::conversations, [this] { scheduleClassicRefresh(); });
    }
    // The observers above report changes, so the project the view starts with is watched and drawn
    // by hand here.
    m_watch->watch(m_project.get());
    refresh();
}

void TranscriptView::scheduleClassicRefresh()
{
    // Agent projects stop here: their history comes from the controller, not from the session's
    // records.
    if (!m_project.get().classicProjectID() || m_isClassicRefreshPending)
        return;
    // Changes that arrive together are shown once.
    m_isClassicRefreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh, so a change that arrives while it runs can queue another
            // pass instead of being lost.
            m_isClassicRefreshPending = false;
            refresh();
        },
        Qt::QueuedConnection);
}

TranscriptView::~TranscriptView() = default;

// m_sessionWatch exists only when a session was given, so a null result covers both "no session"
// and "session gone". Callers reading classic history must go through here, as the raw pointer in
// m_services stays set after the session ends.
VorlixClient::Session* TranscriptView::liveSession() const
{
    // After sign-out the session goes before this view does, which a queued refresh may meet.
    return m_sessionWatch && m_sessionWatch->isSessionAlive() ? m_services.session : nullptr;
}

// Picks the history by kind of project: none for a new one, the session's records for a classic
// one, the controller's messages for an agent one. Although const, each call resets
// m_otherHistory, which holds the classic entries and doubles as the empty result when there is no
// session or no messages.
TranscriptView::SharedHistory TranscriptView::sharedHistory() const
{
    m_otherHistory.clear();
    const auto project = m_project.get();
    if (project.newSource())
        return { m_otherHistory };
    if (const auto classicID = project.classicProjectID()) {
        auto* session = liveSession();
        if (!session)
            return { m_otherHistory };
        auto classic = makeClassicHistoryEntries(*session, *classicID, m_historyLoadLimit);
        m_otherHistory.reserve(classic.entries.size());
        for (auto& entry : classic.entries)
            m_otherHistory.push_back(std::make_shared<const HistoryEntry>(std::move(entry)));
        return { m_otherHistory, classic.hasMore };
    }
    const auto projectID = project.agentProjectID();
    const auto controller = AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController());
    const auto* messages = controller && projectID ? controller->conversation().transcriptMessages(*projectID) : nullptr;
    if (!messages)
        return { m_otherHistory };
    const auto& entries = m_agentHistory.update(*messages, m_historyLoadLimit);
    const auto state = controller->projectList().state(*projectID);
    // Either source is enough to offer more: the entries built under the current limit, or the
    // project's own state. With no state, the entries alone decide.
    return { entries.entries, entries.hasMore || (state && state->hasMoreTranscriptHistory()) };
}

// Copies every entry out by value, so its cost grows with the transcript; refresh() works from
// sharedHistory() instead.
HistoryEntries TranscriptView::history() const
{
    const auto shared = sharedHistory();
    HistoryEntries history { {}, shared.hasMore };
    history.entries.reserve(shared.entries.size());
    for (const auto& entry : shared.entries)
        history.entries.push_back(*entry);
    return history;
}

// Only a classic project can wait, and only while it has nothing to show. A missing stream counts
// as waiting, just like one that has not delivered its first content; once a single entry exists
// the transcript is shown whatever the stream says.
bool TranscriptView::isWaiting() const
{
    if (!m_project.get().classicProjectID() || !sharedHistory().entries.empty())
        return false;
    const auto stream = editStream();
    return !stream || !stream->hasReceivedInitialContent().value();
}

std::shared_ptr<ProjectState> TranscriptView::projectState() const
{
    return m_services.stateManager ? m_services.stateManager->state(m_project.get()) : nullptr;
}

// Needs an empty history, an agent project and a known state marked as a remix; if the controller
// or state cannot be found, no placeholder is shown.
bool TranscriptView::showsSharedProjectPlaceholder(bool historyIsEmpty) const
{
    const auto project = m_project.get();
    const auto projectID = project.agentProjectID();
    if (!historyIsEmpty || !projectID || !m_services.stateManager)
        return false;
    const auto controller = AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController());
    const auto state = controller ? controller->projectList().state(*projectID) : nullptr;
    return state && state->isRemix.value();
}

// The restore drawer comes before the new-session one. The order should stay fixed, since
// sameDrawers() compares position by position and would take a swap for a change.
std::vector<InputField::DrawerContent> TranscriptView::makeDrawers()
{
    std::vector<InputField::DrawerContent> drawers;
    if (const auto title = m_restoreCommitTitle.get()) {
        // The title as the history gave it, in bold.
        InputField::DrawerContent restore { "restore", "clock.arrow.trianglehead.counterclockwise.rotate.90",
            QStringLiteral("Restored to "), QStringLiteral("Sending a message overwrites version history permanently."), {} };
        // A title of "Add login" reads "Restored to Add login", with the last two words bold.
        restore.primaryText.appendBold(QString::fromStdString(*title));
        drawers.push_back(std::move(restore));
    }
    const auto project = m_project.get();
    const auto projectID = project.agentProjectID();
    const auto controller = projectID && m_services.stateManager
        ? AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController())
        : nullptr;
    // A change of a GitHub project that is up for review is finished: the next one starts afresh.
    if (controller && controller->projectList().githubImportID(*projectID)
        && controller->versionHistory().currentBranchPullRequestURL(*projectID)) {
        // The composer keeps this action, so it must not rely on the view or the picker still
        // being there: the guarded pointer turns null with the view, and refreshSessionPicker()
        // may have removed the picker since.
        QPointer<TranscriptView> self(this);
        drawers.push_back({ "newSession", "square.and.pencil", QStringLiteral("Create a new session to work on a new change"), std::nullopt,
            { { QStringLiteral("New Session"), m_newSessionState->value().isStarting, [self] {
                   if (self && self->m_sessionPicker)
                       self->m_sessionPicker->newSession();
               } } } });
    }
    return drawers;
}

void TranscriptView::refreshDrawers()
{
    // Told from inside a drawer's own button as often as not: the rows change once it has returned.
    if (m_isDrawerRefreshPending)
        return;
    m_isDrawerRefreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the drawers are made, so a change reported from here on queues a new
            // pass.
            m_isDrawerRefreshPending = false;
            auto drawers = makeDrawers();
            if (sameDrawers(drawers, m_drawers))
                return;
            // The copy is kept for the next comparison and has to be taken before the move below
            // empties the vector.
            m_drawers = drawers;
            m_composer->setDrawers(std::move(drawers));
        },
        Qt::QueuedConnection);
}

// Brings the box in line with the project's flag on every refresh. Repeated calls are harmless: a
// box already open is left as it is, and one still open after the flag was cleared is closed.
void TranscriptView::refreshOverwriteHistoryAlert()
{
    const auto state = projectState();
    const bool asked = state && state->showOverwriteHistoryAlert.value();
    if (!asked) {
        // Closing from code still emits finished. No click on Send lies behind it, so the handler
        // takes it as a cancel.
        if (m_overwriteHistoryAlert && m_overwriteHistoryAlert->isVisible())
            m_overwriteHistoryAlert->done(QMessageBox::Cancel);
        return;
    }
    if (m_overwriteHistoryAlert && m_overwriteHistoryAlert->isVisible())
        return;
    if (!m_overwriteHistoryAlert) {
        const auto made = makeAlert(this,
            AlertContent { .objectName = QStringLiteral("overwrite-history-alert"),
                .icon = QMessageBox::Warning,
                .text = QStringLiteral("Overwrite History?"),
                .informativeText = QStringLiteral("You've moved back in history. Sending this message will replace everything after this point."),
                .textFormat = AlertContent::TextFormat::plain,
                .accessibleName = QStringLiteral("Overwrite History?"),
                .buttons = { { QStringLiteral("Cancel"), QMessageBox::RejectRole }, { QStringLiteral("Send"), QMessageBox::AcceptRole } },
                .defaultButton = 1,
                .escapeButton = 0,
                .modality = Qt::WindowModal });
        auto* alert = made.box;
        // The index follows the order of the buttons list above: 0 is Cancel, 1 is Send.
        // Reordering that list means changing this index, defaultButton and escapeButton together.
        auto* send = made.buttons[1];
        // The box closes before a button's own signal reaches us: the choice is read once it has.
        connect(alert, &QMessageBox::finished, this,
            [this, send] { overwriteHistoryAlertClosed(m_overwriteHistoryAlert && m_overwriteHistoryAlert->clickedButton() == send); });
        m_overwriteHistoryAlert = alert;
    }
    m_overwriteHistoryAlert->open();
}

void TranscriptView::overwriteHistoryAlertClosed(bool send)
{
    const auto project = m_project.get();
    // The flag goes down before anything is sent, and on cancel too; left up, the next refresh
    // would open the box again. If the flag is already down, as when its clearing closed the box,
    // nothing is written.
    if (const auto state = projectState(); state && state->showOverwriteHistoryAlert.value())
        state->showOverwriteHistoryAlert.set(false);
    if (!send || !m_services.stateManager || !m_services.session)
        return;
    // The binding may be gone with the window by the time the send reports a created project.
    auto binding = m_project;
    m_services.stateManager->sendMessage(
        *m_services.session, project, ProjectStateManager::HistoryOverwrite::confirmed, [binding](OpenProject created) { binding.set(std::move(created)); });
    // With the later versions being overwritten, the project no longer counts as restored, so the
    // drawer goes.
    m_restoreCommitTitle.set(std::nullopt);
}

// A classic project passes its full record when the session is alive and lists it; otherwise just
// the classic source is known.
TranscriptProjectContext TranscriptView::projectContext() const
{
    const auto project = m_project.get();
    if (const auto classicID = project.classicProjectID()) {
        if (auto* session = liveSession()) {
            const auto projects = session->projects();
            if (const auto found = projects.find(*classicID); found != projects.end())
                return TranscriptProjectContext(found->second);
        }
        return TranscriptProjectContext(ProjectSource::classic);
    }
    return TranscriptProjectContext(ProjectSource::agent);
}

// A new project has no agent ID yet, so its chosen source decides the kind. The callback holds a
// bare this, which the list may keep because it is a descendant of this view and is destroyed with
// it.
TranscriptContext TranscriptView::transcriptContext()
{
    const auto project = m_project.get();
    bool isAgentProject = project.agentProjectID().has_value();
    if (const auto* source = project.newSource())
        isAgentProject = *source == ProjectSource::agent;
    return TranscriptContext { isAgentProject, [this](TranscriptAction action) { handle(action); } };
}

void TranscriptView::refreshSessionPicker()
{
    const auto project = m_project.get();
    const auto projectID = project.agentProjectID();
    // Compares optionals, so going from none to a project, from a project to none, or from one
    // project to another all replace the picker. The same ID keeps it and just refreshes it below.
    if (projectID != m_sessionPickerProjectID) {
        m_sessionPickerProjectID = projectID;
        if (m_sessionPicker) {
            // Possibly from inside one of its own actions: it goes once they have returned.
            m_sessionPicker->hide();
            m_sessionPicker->deleteLater();
            m_sessionPicker = nullptr;
        }
        if (projectID) {
            m_sessionPicker = new SessionPickerControl(*projectID, *project.reference(), m_project, Binding<NewSessionState>::of(m_newSessionState),
                SessionPickerControl::Services { m_services.stateManager, m_services.appStateManager, m_services.session, {} }, this);
            // Index 0 puts the picker above everything else in the column. The cast relies on the
            // constructor having installed a QVBoxLayout.
            static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_sessionPicker);
        }
    }
    if (m_sessionPicker)
        m_sessionPicker->refresh();
}

// Runs queued, so it reads the state again and does nothing if the error was cleared in the
// meantime.
void TranscriptView::showNewSessionError()
{
    const auto state = m_newSessionState->value();
    if (!state.error)
        return;
    if (!m_newSessionAlert) {
        m_newSessionAlert = makeAlert(this,
            AlertContent { .icon = QMessageBox::Warning, .text = QStringLiteral("Couldn't start a new session"), .buttons = { QMessageBox::Ok } })
                                .box;
        connect(m_newSessionAlert, &QMessageBox::finished, this, [this] {
            // Changes a copy so that isStarting keeps its value. Setting it notifies the observer
            // once more, now without an error, so no second alert follows.
            auto cleared = m_newSessionState->value();
            cleared.error.reset();
            m_newSessionState->set(cleared);
        });
    }
    m_newSessionAlert->setInformativeText(QString::fromStdString(*state.error));
    m_newSessionAlert->open();
}

// Reads everything afresh, so it can be called at any time and in any number. Visibility is
// settled first, then the list's content is built and handed over.
void TranscriptView::refresh()
{
    refreshSessionPicker();
    const auto project = m_project.get();
    const bool waiting = isWaiting();
    m_waiting->setVisible(waiting);
    m_composer->setVisible(!waiting);
    m_list->setVisible(!waiting && !project.newSource());
    const auto history = sharedHistory();
    // isVisibleTo(this) asks whether the list would show if this view did. Plain isVisible() would
    // be false during the constructor's refresh, before the window is on screen, and the
    // placeholder would stay hidden.
    m_sharedProjectPlaceholder->setVisible(m_list->isVisibleTo(this) && showsSharedProjectPlaceholder(history.entries.empty()));
    const auto sendState = projectState();
    const auto status = sendState && project.classicProjectID() ? sendState->statusText.value() : std::nullopt;
    m_statusLabel->setText(status ? QString::fromStdString(*status) : QString());
    m_statusRow->setVisible(status.has_value() && !waiting);
    refreshDrawers();
    refreshOverwriteHistoryAlert();

    TranscriptListContent content;
    // The last refresh's turns, changed where they differ: a long transcript is not copied.
    content.history = std::move(m_content.history);
    assignEntries(content.history, history.entries);
    content.projectContext = projectContext();
    content.hasMoreHistoryToLoad = history.hasMore;
    content.context = transcriptContext();
    // Rounds to whole points, halves upward: 12.4 gives 12 and 12.5 gives 13. Without an app state
    // manager the content keeps its default size.
    if (m_services.appStateManager)
        content.transcriptFontSize = int(std::lround(FontSizes::pointSize(m_services.appStateManager->transcriptFontSize())));
    if (const auto projectID = project.agentProjectID()) {
        const auto controller = AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController());
        if (const auto state = controller ? controller->projectList().state(*projectID) : nullptr) {
            content.isAgentActive = controller->conversation().isAgentBusy(*projectID);
            content.pendingPermissionRequest = state->pendingPermissionRequest();
            content.pendingASCSetupRequestID = state->pendingASCSetupRequestID();
        }
        m_composer->setLocalConversationID(controller ? controller->conversation().currentConversationID(*projectID) : std::nullopt);
    } else {
        m_composer->setLocalConversationID(std::nullopt);
    }
    m_composer->setHistoryIsEmpty(content.history.empty());
    // Puts the history back. From the move above until here m_content has lost its turns, so
    // nothing called in between may read them from it.
    m_content = std::move(content);
    // A waiting list was hidden above, so it is skipped and gets its content from the refresh that
    // ends the wait. A new project's list is hidden as well but still updated, which clears out
    // the turns of the project before it.
    if (m_list->isVisible() || !waiting)
        m_list->update(m_content);
}

// Dispatches on the action's type at compile time; a type without a branch is silently ignored.
// Without a controller, answers to an agent's requests are dropped, while loading more history and
// the rollback actions still work for classic projects.
void TranscriptView::handle(const TranscriptAction& action)
{
    const auto project = m_project.get();
    const auto projectID = project.agentProjectID();
    const auto controller = projectID ? AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController()) : nullptr;
    std::visit(
        [&](const auto& request) {
            using Case = std::decay_t<decltype(request)>;
            if constexpr (std::is_same_v<Case, TranscriptAction::RespondToQuestion>) {
                if (controller)
                    controller->conversation().respondToQuestion(*projectID, request.requestId, request.answers);
            } else if constexpr (std::is_same_v<Case, TranscriptAction::RespondToASCSetup>) {
                if (controller)
                    controller->conversation().resolveASCSetup(*projectID, request.requestId, request.approved);
            } else if constexpr (std::is_same_v<Case, TranscriptAction::LoadMoreHistory>) {
                // Doubling stops short of overflowing; the limit never shrinks.
                m_historyLoadLimit = m_historyLoadLimit > INT_MAX / 2 ? INT_MAX : m_historyLoadLimit * 2;
                // An agent project also asks its controller for the larger amount; a classic one
                // needs just the refresh, which reads the session under the new limit. A limit of
                // 100 becomes 200, and anything above 1073741823 goes straight to INT_MAX.
                if (controller)
                    controller->conversation().loadTranscriptHistory(*projectID, m_historyLoadLimit);
                refresh();
            } else if constexpr (std::is_same_v<Case, TranscriptAction::ShowResponseFeedback>) {
                showFeedbackSheet(request.messageID, request.sentiment);
            } else if constexpr (std::is_same_v<Case, TranscriptAction::Rollback>) {
                rollback(request.commitID, false);
            } else if constexpr (std::is_same_v<Case, TranscriptAction::ShowRollbackOptions>) {
                showRollbackOptions(request.commitID);
            }
        },
        action.value);
}

// Null at any missing link: not a classic project, no state manager, no entry for the reference,
// or no connection held. isWaiting() reads that as still loading, rollback() as nothing to do.
std::shared_ptr<EditorSocketConnection> TranscriptView::editStream() const
{
    const auto project = m_project.get();
    if (!project.classicProjectID() || !m_services.stateManager)
        return nullptr;
    const auto* reference = project.reference();
    const auto& entries = m_services.stateManager->entries();
    const auto found = reference ? entries.find(*reference) : entries.end();
    if (found == entries.end() || !found->second)
        return nullptr;
    const auto& held = found->second->socketConnection.value();
    return held ? held->connection : nullptr;
}

void TranscriptView::rollback(const CommitID& commitID, bool deleteLaterChanges)
{
    const auto connection = editStream();
    if (!connection)
        return;
    std::vector<ProjectOperation> operations;
    // With versions A, B and C and a return to A, keeping sends one operation, rollback commit A,
    // and leaves the current commit alone. Deleting clears the rollback commit and makes A the
    // current one, both in a single request.
    if (deleteLaterChanges) {
        operations.push_back(ProjectOperation::setRollbackCommit(std::nullopt));
        operations.push_back(ProjectOperation::setCurrentCommit(commitID));
    } else {
        operations.push_back(ProjectOperation::setRollbackCommit(commitID));
    }
    // Nothing waits on the answer: the session's projects show the result, or keep the old state.
    connection->applyChanges(std::move(operations), [] { });
}

void TranscriptView::showRollbackOptions(const CommitID& commitID)
{
    // The box and its handler are made once and serve every later call, so the commit is kept in a
    // member; captured in the handler, it would stay the first one asked about.
    m_rollbackOptionsID = commitID;
    if (!m_rollbackOptionsAlert) {
        const auto alert = makeAlert(this,
            AlertContent { .text = QStringLiteral("Restore Previous Version"),
                .informativeText = QStringLiteral("When you restore to this previous version, do you want to delete all later "
                                                  "changes, or keep them? (Deleting later changes cannot be undone.)"),
                .textFormat = AlertContent::TextFormat::plain,
                .buttons = { { QStringLiteral("Delete later changes"), QMessageBox::DestructiveRole },
                    { QStringLiteral("Keep later changes"), QMessageBox::AcceptRole }, { QStringLiteral("Cancel"), QMessageBox::RejectRole } },
                // Deleting cannot be undone: Return and Escape answer Cancel, a choice takes a click.
                .defaultButton = 2,
                .escapeButton = 2,
                .modality = Qt::WindowModal });
        m_rollbackOptionsAlert = alert.box;
        // Indexes follow the buttons list above: 0 deletes, 1 keeps, 2 cancels.
        auto* deleteButton = alert.buttons[0];
        auto* keepButton = alert.buttons[1];
        // The box closes before a button's own signal reaches us: the choice is read once it has.
        connect(m_rollbackOptionsAlert, &QMessageBox::finished, this, [this, deleteButton, keepButton] {
            const auto* clicked = m_rollbackOptionsAlert->clickedButton();
            // Taking the ID out on every close, cancel included, means one answer can act at most
            // once and no old commit lingers for the next.
            const auto chosenID = std::exchange(m_rollbackOptionsID, std::nullopt);
            if (chosenID && (clicked == deleteButton || clicked == keepButton))
                rollback(*chosenID, clicked == deleteButton);
        });
    }
    m_rollbackOptionsAlert->open();
}

void TranscriptView::showFeedbackSheet(const MessageID& messageID, ResponseFeedbackSentiment sentiment)
{
    // One sheet at a time, over the window; it needs the signed-in session to send anything.
    if ((m_feedbackSheet && m_feedbackSheet->isVisible()) || !m_services.session)
        return;
    // A sheet that is hidden but not yet deleted is let go before its pointer is overwritten.
    if (m_feedbackSheet)
        m_feedbackSheet->deleteLater();
    m_feedbackSheet = new ResponseFeedbackSheet(messageID, sentiment, ResponseFeedbackService::of(*m_services.session), window());
    // The sheet deletes itself on closing, so unlike the alerts it is built anew for each message
    // and sentiment.
    m_feedbackSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_feedbackSheet->open();
}

} // namespace vorlix
