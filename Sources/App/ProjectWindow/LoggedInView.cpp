#include "App/ProjectWindow/LoggedInView.h"

#include "App/ProjectWindow/ProjectEditorSubscription.h"
#include "App/ProjectWindow/WindowContentAnimator.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "AppServer/Client/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Client/Streams/EditorSocketConnection.h"
#include "UIShared/Theme/Theme.h"

#include <QGridLayout>
#include <QShortcut>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// The detail's cover while a version is applied: an indicator on a rounded panel.
class ApplyingOverlay final : public QWidget {
public:
    explicit ApplyingOverlay(QWidget* parent) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette panel = palette();
        panel.setColor(QPalette::Window, Theme(panel).color(Theme::Role::ThinMaterial));
        setPalette(panel);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(Theme::standard, Theme::standard, Theme::standard, Theme::standard);
        auto* indicator = new BusyIndicator(32, this);
        indicator->setAccessibleName(QStringLiteral("Restoring"));
        layout->addWidget(indicator, 0, Qt::AlignCenter);
        setAccessibleName(QStringLiteral("Restoring"));
    }
};

} // namespace

LoggedInView::LoggedInView(Binding<OpenProject> project, Services services, QWidget* parent)
    : QWidget(parent), m_project(std::move(project)), m_services(std::move(services))
{
    const auto controller = this->controller();
    m_editorSubscription = std::make_unique<ProjectEditorSubscription>(controller);
    m_socketHold = std::make_unique<EditorSocketHold>(m_services.stateManager, m_services.session);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_animator = new WindowContentAnimator(m_project.get().newSource() != nullptr, [this](bool isNew) { return makeContent(isNew); }, this);
    layout->addWidget(m_animator);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { escapePressed(); });

    m_projectWatch = m_project.observe([this] { projectDidChange(); });
    m_applyingWatch = m_isApplyingVersionHistory.observe([this](bool applying) {
        if (m_detail)
            m_detail->setEnabled(!applying);
        if (m_applyingOverlay) {
            m_applyingOverlay->setVisible(applying);
            m_applyingOverlay->raise();
        }
    });
    projectDidChange();
}

LoggedInView::~LoggedInView()
{
    // The window goes: the project's history is no longer browsed, whatever the mode says.
    if (m_sidebarContentMode == SidebarContentMode::versionHistory)
        leaveVersionHistory();
    m_projectWatch = {};
    m_applyingWatch = {};
}

std::shared_ptr<AgentProjectController> LoggedInView::controller() const
{
    return m_services.stateManager ? m_services.stateManager->agentProjectController() : nullptr;
}

std::shared_ptr<EditorSocketConnection> LoggedInView::socketConnection() const
{
    return m_socketHold->socketConnection();
}

bool LoggedInView::isVersionHistoryAvailable() const
{
    const auto project = m_project.get();
    const auto* reference = project.reference();
    return reference && std::holds_alternative<AgentProjectID>(reference->value);
}

std::unique_ptr<QWidget> LoggedInView::makeContent(bool isNew)
{
    if (!isNew)
        return makeSplitView();
    // The new-project screen: the composer alone; its first send creates the project and
    // gives the window its value.
    auto screen = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(screen.get());
    column->addStretch(1);
    m_newProjectComposer = new InputField(m_project, InputField::Services { m_services.stateManager, m_services.appStateManager, m_services.session },
        InputField::Style::standard, InputField::Size::large, screen.get());
    column->addWidget(m_newProjectComposer);
    column->addStretch(1);
    return screen;
}

std::unique_ptr<QWidget> LoggedInView::makeSplitView()
{
    auto split = std::make_unique<QSplitter>(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->setMinimumHeight(splitMinimumHeight);
    split->setAccessibleName(QStringLiteral("Project"));

    m_sidebarColumn = new QWidget;
    m_sidebarColumn->setMinimumWidth(sidebarMinimumWidth);
    m_sidebarColumn->setMaximumWidth(sidebarMaximumWidth);
    auto* layers = new QGridLayout(m_sidebarColumn);
    layers->setContentsMargins(0, 0, 0, 0);
    m_transcript = new TranscriptView(m_project, Binding<std::optional<std::string>>::of(m_restoreCommitTitle),
        InputField::Services { m_services.stateManager, m_services.appStateManager, m_services.session }, m_services.defaults);
    layers->addWidget(m_transcript, 0, 0);
    split->addWidget(m_sidebarColumn);

    // The project's detail comes with its own panes; the column holds its place and its cover.
    m_detail = new QWidget;
    m_detail->setMinimumWidth(detailMinimumWidth);
    m_detail->setMaximumWidth(detailMaximumWidth);
    m_detail->setAccessibleName(QStringLiteral("Detail"));
    auto* cover = new QGridLayout(m_detail);
    cover->setContentsMargins(0, 0, 0, 0);
    m_applyingOverlay = new ApplyingOverlay(m_detail);
    cover->addWidget(m_applyingOverlay, 0, 0);
    m_applyingOverlay->setVisible(m_isApplyingVersionHistory.value());
    m_detail->setEnabled(!m_isApplyingVersionHistory.value());
    split->addWidget(m_detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({ sidebarMinimumWidth, detailMinimumWidth });
    m_split = split.get();
    m_versionHistoryProjectID.reset();
    rebuildVersionHistory();
    return split;
}

void LoggedInView::rebuildVersionHistory()
{
    if (!m_sidebarColumn)
        return;
    const auto project = m_project.get();
    const auto* reference = project.reference();
    const auto* agent = reference ? std::get_if<AgentProjectID>(&reference->value) : nullptr;
    const std::optional<AgentProject::ID> projectID = agent ? std::optional(*agent) : std::nullopt;
    if (projectID == m_versionHistoryProjectID && (m_versionHistory || !projectID)) {
        showSidebarMode();
        return;
    }
    m_versionHistoryProjectID = projectID;
    if (m_versionHistory)
        m_versionHistory->deleteLater();
    m_versionHistory = nullptr;
    if (projectID) {
        m_versionHistory = new AgentProjectVersionHistorySidebar(
            *projectID, Binding<bool>::of(m_isApplyingVersionHistory),
            [this](std::optional<std::string> title) {
                m_restoreCommitTitle.set(std::move(title));
                setSidebarContentMode(SidebarContentMode::conversation);
            },
            [this] { setSidebarContentMode(SidebarContentMode::conversation); }, m_services.stateManager, m_sidebarColumn);
        static_cast<QGridLayout*>(m_sidebarColumn->layout())->addWidget(m_versionHistory, 0, 0);
    }
    showSidebarMode();
}

void LoggedInView::showSidebarMode()
{
    const bool history = m_sidebarContentMode == SidebarContentMode::versionHistory;
    // Both stay in the view; the one not chosen is out of sight and takes no input.
    if (m_transcript)
        m_transcript->setVisible(!history || !m_versionHistory);
    if (m_versionHistory)
        m_versionHistory->setVisible(history);
}

void LoggedInView::projectDidChange()
{
    const auto project = m_project.get();
    const bool isNew = project.newSource() != nullptr;
    m_animator->setValue(isNew);
    // The new-project screen holds nothing live; the project it turns into does.
    m_editorSubscription->setProject(project);
    m_socketHold->setProject(project);
    rebuildVersionHistory();
    if (m_sidebarContentMode == SidebarContentMode::versionHistory && !isVersionHistoryAvailable())
        setSidebarContentMode(SidebarContentMode::conversation);
}

void LoggedInView::setSidebarContentMode(SidebarContentMode mode)
{
    if (mode == m_sidebarContentMode)
        return;
    const auto old = std::exchange(m_sidebarContentMode, mode);
    showSidebarMode();
    if (old == SidebarContentMode::versionHistory)
        leaveVersionHistory();
    if (mode == SidebarContentMode::versionHistory)
        enterVersionHistory();
}

void LoggedInView::setVersionHistoryVisible(bool visible)
{
    if (!isVersionHistoryAvailable()) {
        setSidebarContentMode(SidebarContentMode::conversation);
        return;
    }
    setSidebarContentMode(visible ? SidebarContentMode::versionHistory : SidebarContentMode::conversation);
}

void LoggedInView::toggleVersionHistory()
{
    setVersionHistoryVisible(m_sidebarContentMode == SidebarContentMode::conversation);
}

void LoggedInView::enterVersionHistory()
{
    const auto controller = this->controller();
    if (!isVersionHistoryAvailable() || !controller) {
        setSidebarContentMode(SidebarContentMode::conversation);
        return;
    }
    detach(controller->refreshRestoreTimeline(*m_project.get().agentProjectID()), AgentProjectController::logger());
}

void LoggedInView::leaveVersionHistory()
{
    if (!isVersionHistoryAvailable())
        return;
    if (const auto controller = this->controller())
        controller->endVersionHistory(*m_project.get().agentProjectID());
    m_isApplyingVersionHistory.set(false);
}

void LoggedInView::escapePressed()
{
    if (m_sidebarContentMode == SidebarContentMode::versionHistory && !m_isApplyingVersionHistory.value())
        setSidebarContentMode(SidebarContentMode::conversation);
}

void LoggedInView::onAddToChat(const std::string& text)
{
    if (!m_services.stateManager)
        return;
    const auto state = m_services.stateManager->state(m_project.get());
    const std::string& draft = state->message.value();
    const std::string separator = draft.empty() ? "" : draft.ends_with('\n') ? "\n" : "\n\n";
    state->message.set(draft + separator + text);
    if (m_services.appStateManager && !m_services.appStateManager->shouldFocusPrompt.value())
        m_services.appStateManager->shouldFocusPrompt.set(true);
}

} // namespace vorlix
