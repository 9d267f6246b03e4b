#include "App/Transcript/TranscriptView.h"

#include "App/State/AppStateManager.h"
#include "App/State/ProjectChangeWatch.h"
#include "App/State/ProjectStateManager.h"
#include "AppServer/Client/AgentProjectController.h"
#include "Client/Session/Session.h"
#include "Transcript/List/TranscriptList.h"

#include <QVBoxLayout>

#include <climits>

namespace vorlix {

TranscriptView::TranscriptView(Binding<OpenProject> project, Binding<std::optional<std::string>> restoreCommitTitle,
    InputField::Services services, std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), m_project(std::move(project)), m_restoreCommitTitle(std::move(restoreCommitTitle)), m_services(std::move(services)),
      m_waiting(new BusyIndicator(32, this)),
      m_watch(new ProjectChangeWatch(m_services.stateManager, ProjectChangeWatch::Draft::ignored, [this] { refresh(); }, this))
{
    m_content.context = transcriptContext();
    m_list = new TranscriptList(m_content, std::move(defaults), this);
    m_composer = new InputField(m_project, m_services, InputField::Style::standard, InputField::Size::regular, this);
    auto restore = m_restoreCommitTitle;
    m_composer->setOnMessageSent([restore] { restore.set(std::nullopt); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_waiting, 1, Qt::AlignCenter);
    column->addWidget(m_list, 1);
    column->addWidget(m_composer, 0);
    m_waiting->setAccessibleName(QStringLiteral("Loading"));

    m_projectWatch = m_project.observe([this] {
        m_watch->watch(m_project.get());
        refresh();
    });
    if (m_services.appStateManager)
        m_fontSizeWatch = m_services.appStateManager->transcriptFontSizeChanges().observe([this](std::uint64_t) { refresh(); });
    m_watch->watch(m_project.get());
    refresh();
}

TranscriptView::~TranscriptView() = default;

HistoryEntries TranscriptView::history() const
{
    const auto project = m_project.get();
    if (project.newSource())
        return {};
    if (const auto classicID = project.classicProjectID())
        return m_services.session ? makeClassicHistoryEntries(*m_services.session, *classicID, m_historyLoadLimit) : HistoryEntries {};
    const auto projectID = project.agentProjectID();
    const auto controller = AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController());
    const auto messages = controller && projectID ? controller->transcriptMessages(*projectID) : std::nullopt;
    if (!messages)
        return {};
    auto entries = makeAgentHistoryEntries(*messages, m_historyLoadLimit);
    const auto state = controller->state(*projectID);
    const auto transcript = state ? state->transcriptState() : std::nullopt;
    entries.hasMore = entries.hasMore || (transcript && transcript->hasMoreHistory);
    return entries;
}

bool TranscriptView::isWaiting() const
{
    // A classic project waits for its edit stream's first content, which this build never
    // opens: an empty classic history stays waiting.
    return m_project.get().classicProjectID() && history().entries.empty();
}

TranscriptProjectContext TranscriptView::projectContext() const
{
    const auto project = m_project.get();
    if (const auto classicID = project.classicProjectID()) {
        if (m_services.session) {
            const auto projects = m_services.session->projects();
            if (const auto found = projects.find(*classicID); found != projects.end())
                return TranscriptProjectContext(found->second);
        }
        return TranscriptProjectContext(ProjectSource::classic);
    }
    return TranscriptProjectContext(ProjectSource::agent);
}

TranscriptContext TranscriptView::transcriptContext()
{
    const auto project = m_project.get();
    bool isAgentProject = project.agentProjectID().has_value();
    if (const auto* source = project.newSource())
        isAgentProject = *source == ProjectSource::agent;
    return TranscriptContext { isAgentProject, [this](TranscriptAction action) { handle(action); } };
}

void TranscriptView::refresh()
{
    const auto project = m_project.get();
    const bool waiting = isWaiting();
    m_waiting->setVisible(waiting);
    m_composer->setVisible(!waiting);
    m_list->setVisible(!waiting && !project.newSource());
    const HistoryEntries history = this->history();

    TranscriptListContent content;
    for (const auto& entry : history.entries)
        content.history.push_back(std::make_shared<const HistoryEntry>(entry));
    content.projectContext = projectContext();
    content.hasMoreHistoryToLoad = history.hasMore;
    content.context = transcriptContext();
    if (m_services.appStateManager)
        content.transcriptFontSize = int(std::lround(FontSizes::pointSize(m_services.appStateManager->transcriptFontSize())));
    if (const auto projectID = project.agentProjectID()) {
        const auto controller = AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController());
        if (const auto state = controller ? controller->state(*projectID) : nullptr) {
            content.isAgentActive = controller->isAgentBusy(*projectID);
            content.pendingPermissionRequest = state->pendingPermissionRequest();
            content.pendingASCSetupRequestID = state->pendingASCSetupRequestID();
        }
        m_composer->setLocalConversationID(controller ? controller->currentConversationID(*projectID) : std::nullopt);
    } else {
        m_composer->setLocalConversationID(std::nullopt);
    }
    m_composer->setHistoryIsEmpty(history.entries.empty());
    m_content = std::move(content);
    if (m_list->isVisible() || !waiting)
        m_list->update(m_content);
}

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
                    controller->respondToQuestion(*projectID, request.requestId, request.answers);
            } else if constexpr (std::is_same_v<Case, TranscriptAction::RespondToASCSetup>) {
                if (controller)
                    controller->resolveASCSetup(*projectID, request.requestId, request.approved);
            } else if constexpr (std::is_same_v<Case, TranscriptAction::LoadMoreHistory>) {
                // Doubling stops short of overflowing; the limit never shrinks.
                m_historyLoadLimit = m_historyLoadLimit > INT_MAX / 2 ? INT_MAX : m_historyLoadLimit * 2;
                if (controller)
                    controller->loadTranscriptHistory(*projectID, m_historyLoadLimit);
                refresh();
            }
            // Rollbacks of classic projects and the feedback sheet are not part of this build.
        },
        action.value);
}

} // namespace vorlix
