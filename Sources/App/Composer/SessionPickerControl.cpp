/*
 * Shows the current session's title in a bar and opens a popover for switching, starting or acting
 * on sessions. Bar and popover both draw on makeModel(), which turns the controller's present
 * state into plain values; the popover is a snapshot taken at opening, while refresh() updates the
 * bar. A click closes the popover and then writes the window's project binding, switches
 * conversation, opens a page or sends the agent a message. Slow work runs in detached coroutines
 * that hold no pointer to the control. The shared new-session state links them: newSession()
 * raises isStarting and createSibling() lowers it.
 */
#include "App/Composer/SessionPickerControl.h"

#include "App/Composer/ControlBarButtons.h"
#include "App/Kit/BusyIndicator.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/SessionRelativeDateStyle.h"
#include "ProjectProtocol/Protocol/AgentActionMessage.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Docs/Bridge/BridgeError.h"
#include "UIShared/Controls/Popover.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorlix {

namespace {

const Logger& pickerLogger()
{
    static const Logger logger("app.vorlix.vorlix", "SessionPicker");
    return logger;
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    // Names come from the project and its repository: never read as markup.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The object name is what popoverHasDivider() searches for. The bar has a divider of the same
// name, but that search starts at the popover and does not meet it.
QFrame* pickerDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("pickerDivider"));
    return line;
}

// Does nothing without an app state, and leaves a request that is already standing as it is.
void setFocusPrompt(AppStateManager* app)
{
    if (app && !app->shouldFocusPrompt.value())
        app->shouldFocusPrompt.set(true);
}

// Not tied to the picker: the clone goes on when the popover or the bar goes, and what it
// writes is held by the window's own values.
Task<> createSibling(std::shared_ptr<AgentProjectController> controller, AgentProject::ID projectID, Binding<OpenProject> project,
    Binding<NewSessionState> state, AppStateManager* app)
{
    // The parameters are taken by value, so the controller reference and both bindings live in the
    // coroutine for as long as the clone takes.
    std::optional<AgentProject::ID> created;
    std::exception_ptr failure;
    try {
        created = co_await controller->cloneSibling(projectID);
    } catch (...) {
        // The exception is kept rather than let through, because the code below must run in either
        // case: otherwise isStarting would stay true and newSession() would refuse every later
        // clone.
        failure = std::current_exception();
    }
    // Read after the wait, not before, so that changes made to the state during the clone are not
    // overwritten.
    auto next = state.get();
    if (created) {
        project.set(OpenProject::existing(ProjectReference(*created)));
        setFocusPrompt(app);
    } else {
        next.error = localizedDescriptionOf(failure);
        state.set(next);
    }
    // Read once more instead of reusing the copy above, since setting the project may have led to
    // other writes. The error is stored before isStarting falls, so it is already there when the
    // progress ends.
    next = state.get();
    next.isStarting = false;
    state.set(next);
}

Task<> startConversation(std::shared_ptr<AgentProjectController> controller, AgentProject::ID projectID, AppStateManager* app)
{
    // Focus is requested only after the conversation has been started; if that throws, the prompt
    // is left alone.
    co_await controller->conversation().startNewConversation(projectID);
    setFocusPrompt(app);
}

} // namespace

SessionPickerControl::SessionPickerControl(AgentProject::ID projectID, ProjectReference ref, Binding<OpenProject> project,
    Binding<NewSessionState> newSessionState, Services services, QWidget* parent)
    : QWidget(parent), m_projectID(std::move(projectID)), m_ref(std::move(ref)), m_project(std::move(project)),
      m_newSessionState(std::move(newSessionState)), m_services(std::move(services)), m_trigger(new ControlBarHoverButton(6, this)),
      m_title(new QLabel(m_trigger)), m_progress(new BusyIndicator(12, this))
{
    // Filled in here so that pullRequestAction() can call openURL without testing it.
    if (!m_services.openURL)
        m_services.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(8);
    column->addLayout(bar);
    column->addWidget(pickerDivider(this));

    const Theme theme(palette());
    m_trigger->setAccessibleName(QStringLiteral("Sessions"));
    m_trigger->row()->setContentsMargins(8, 4, 8, 4);
    m_trigger->row()->setSpacing(4);
    QFont titleFont = theme.font(Theme::TypeSize::Body);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    m_title->setTextFormat(Qt::PlainText);
    m_trigger->row()->addWidget(m_title);
    auto* chevron = new QLabel(m_trigger);
    chevron->setPixmap(symbolPixmap(QStringLiteral("chevron.up.chevron.down"), 10, theme.color(Theme::Role::SecondaryText), devicePixelRatioF()));
    m_trigger->row()->addWidget(chevron);
    connect(m_trigger, &QAbstractButton::clicked, this, [this] { togglePopover(); });
    bar->addWidget(m_trigger);
    m_progress->setAccessibleName(QStringLiteral("Starting Session"));
    bar->addWidget(m_progress);
    bar->addStretch(1);
    // Only the new-session state is watched. When the sessions or their names change, someone has
    // to call refresh() for the title to follow. The direct call below fills in the bar for the
    // first time.
    m_stateWatch = m_newSessionState.observe([this] { refresh(); });
    refresh();
}

SessionPickerControl::~SessionPickerControl()
{
    // makePopover() gives the popover no parent, so the control deletes it itself. The QPointer is
    // null if the widget has already been destroyed, and deleting null is harmless.
    delete m_popover.data();
}

std::shared_ptr<AgentProjectController> SessionPickerControl::controller() const
{
    // Resolved on each call and not stored, so the control follows the present controller. The
    // result can be null, and callers have to check it.
    return AgentProjectController::resolve(m_ref, m_services.stateManager ? m_services.stateManager->agentProjectController() : nullptr);
}

std::string SessionPickerControl::title(const std::vector<SessionRow>& rows, bool isGitHubBacked)
{
    const auto active = std::find_if(rows.begin(), rows.end(), [](const SessionRow& row) { return row.isActive; });
    if (active != rows.end())
        return active->name;
    return isGitHubBacked ? "New Session" : "New Conversation";
}

// Static and free of widgets: the result depends on the arguments alone. Without a controller it
// is a model with no rows, titled "New Conversation" and without the GitHub actions.
SessionPickerControl::Model SessionPickerControl::makeModel(
    const AgentProject::ID& projectID, const AgentProjectController* controller, const NewSessionState& newSessionState)
{
    Model model;
    // The presence of an import ID decides the kind of project, and with it whether the rows are
    // sibling clones or conversations.
    const auto importID = controller ? controller->projectList().githubImportID(projectID) : std::nullopt;
    model.isGitHubBacked = importID.has_value();
    if (controller)
        model.rows = importID ? controller->projectList().siblingSessionRows(*importID, projectID)
                              : controller->projectList().conversationSessionRows(projectID);
    model.title = title(model.rows, model.isGitHubBacked);
    // The row is disabled only while a clone is being made; starting a conversation is not held
    // back by isStarting.
    model.newSession = ActionRow { model.isGitHubBacked ? "New Session" : "New Conversation", "square.and.pencil",
        model.isGitHubBacked && newSessionState.isStarting };
    // For other projects pullRequest and branchUpdate stay empty, and makePopover() leaves those
    // rows out.
    if (!model.isGitHubBacked || !controller)
        return model;
    const bool onFeatureBranch = controller->projectList().isOnFeatureBranch(projectID);
    const bool busy = controller->conversation().isAgentBusy(projectID);
    model.pullRequestURL = controller->versionHistory().currentBranchPullRequestURL(projectID);
    // Both forms need a feature branch. An existing pull request can be opened while the agent is
    // busy, but creating one is a message to the agent and has to wait until it is free.
    model.pullRequest = model.pullRequestURL ? ActionRow { "Open Pull Request", "arrow.up.forward.app", !onFeatureBranch }
                                             : ActionRow { "Create Pull Request", "arrow.triangle.branch", !onFeatureBranch || busy };
    // Offered only when the default branch has new commits. If it is called "main", the row reads
    // "Merge main" on a feature branch and "Pull main" otherwise.
    if (const auto status = controller->versionHistory().defaultBranchUpdateStatus(projectID); status && status->hasNewCommits) {
        model.branchUpdate = BranchRow { ActionRow { (onFeatureBranch ? "Merge " : "Pull ") + status->name, "arrow.triangle.pull", busy },
            onFeatureBranch, status->name };
    }
    return model;
}

SessionPickerControl::Model SessionPickerControl::model() const
{
    return makeModel(m_projectID, controller().get(), m_newSessionState.get());
}

void SessionPickerControl::refresh()
{
    const auto current = model();
    const QString title = QString::fromStdString(current.title);
    if (m_title->text() != title)
        m_title->setText(title);
    m_progress->setVisible(m_newSessionState.get().isStarting);
}

QString SessionPickerControl::titleText() const
{
    return m_title->text();
}

void SessionPickerControl::togglePopover()
{
    // The QPointer is also null once the popover has been destroyed elsewhere, so the next click
    // opens a new one.
    if (m_popover) {
        closePopover();
        return;
    }
    // Every opening asks for the branch state afresh, in either kind of project.
    if (const auto controller = this->controller())
        controller->refreshGitHubBranchState(m_projectID);
    m_popover = makePopover();
    showPopover(m_popover, m_trigger, PopoverEdge::below);
}

// Can be called when nothing is open. Dropping the pointer makes isShowingPopover() false at once,
// whenever the widget itself goes.
void SessionPickerControl::closePopover()
{
    if (m_popover)
        m_popover->close();
    m_popover = nullptr;
}

// Rows come in the order makePopover() created them: the new-session row, the sessions, then the
// pull-request and branch rows.
std::vector<PopoverPickerRowButton*> SessionPickerControl::popoverRows() const
{
    if (!m_popover)
        return {};
    // By the widget's own type: the row carries no meta-object of its own, so Qt's lookup by
    // type would take every button of the popover for a row.
    std::vector<PopoverPickerRowButton*> rows;
    for (auto* button : m_popover->findChildren<QAbstractButton*>()) {
        if (auto* row = dynamic_cast<PopoverPickerRowButton*>(button))
            rows.push_back(row);
    }
    return rows;
}

bool SessionPickerControl::popoverHasDivider() const
{
    // False when the new-session row stands alone, since both dividers are added only together
    // with the rows below them.
    return m_popover && m_popover->findChild<QFrame*>(QStringLiteral("pickerDivider"));
}

QWidget* SessionPickerControl::makePopover()
{
    // Read once, so that all rows describe the same moment. Later changes do not reach an open
    // popover, which is why some actions check the state again when clicked.
    const auto current = model();
    auto* popover = new QWidget;
    popover->setAccessibleName(QStringLiteral("Sessions"));
    auto* outer = new QVBoxLayout(popover);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(popover);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    const Theme theme(palette());
    const QFont body = theme.font(Theme::TypeSize::Body);
    const QColor text = theme.color(Theme::Role::Text);

    // Captures the locals by reference, which holds only because it is called within this
    // function. What outlives it, the click handler, is passed in as `run` and moved into the
    // connection.
    const auto actionRow = [&](const ActionRow& action, std::function<void()> run) {
        auto* row = new PopoverPickerRowButton(content);
        const QString title = QString::fromStdString(action.title);
        row->setAccessibleName(title);
        row->setEnabled(!action.isDisabled);
        row->row()->setContentsMargins(6, 6, 6, 6);
        row->row()->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setFixedWidth(14);
        icon->setPixmap(symbolPixmap(QString::fromStdString(action.systemImage), 14, text, devicePixelRatioF()));
        row->row()->addWidget(icon);
        row->row()->addWidget(plainLabel(title, body, row));
        row->row()->addStretch(1);
        // The icon is a pixmap already drawn in the text colour, so the whole row is faded to make
        // it look disabled too.
        if (action.isDisabled) {
            auto* dimmed = new QGraphicsOpacityEffect(row);
            dimmed->setOpacity(0.55);
            row->setGraphicsEffect(dimmed);
        }
        connect(row, &QAbstractButton::clicked, this, std::move(run));
        column->addWidget(row);
    };

    actionRow(current.newSession, [this] { newSession(); });
    if (!current.rows.empty()) {
        column->addWidget(pickerDivider(content));
        // One time for the whole list, so that the relative dates are all measured from the same
        // moment.
        const Date now = Clock::current().wallNow();
        QFont caption = theme.font(Theme::TypeSize::Footnote);
        for (const auto& session : current.rows) {
            auto* row = new PopoverPickerRowButton(content);
            row->setAccessibleName(QString::fromStdString(session.name));
            row->setObjectName(QString::fromStdString(session.id()));
            row->row()->setContentsMargins(6, 6, 6, 6);
            row->row()->setSpacing(8);
            auto* check = new QLabel(row);
            // The fixed width is kept without a checkmark as well, so that active and inactive
            // names line up.
            check->setFixedWidth(14);
            check->setObjectName(QStringLiteral("checkmark"));
            if (session.isActive)
                check->setPixmap(symbolPixmap(QStringLiteral("checkmark"), 12, text, devicePixelRatioF()));
            check->setProperty("vorlixIsShown", session.isActive);
            row->row()->addWidget(check);
            auto* texts = new QVBoxLayout();
            texts->setSpacing(2);
            texts->addWidget(plainLabel(QString::fromStdString(session.name), body, row));
            // A branch "main" with a date gives "main · " and the date; with just one of them
            // there is no separator, and with neither there is no subtitle.
            if (session.branch || session.lastMessageAt) {
                QStringList parts;
                if (session.branch)
                    parts << QString::fromStdString(*session.branch);
                if (session.lastMessageAt)
                    parts << QString::fromStdString(SessionRelativeDateStyle::sessionRelativeNoSeconds(now).format(*session.lastMessageAt));
                auto* subtitle = plainLabel(parts.join(QStringLiteral(" \u00b7 ")), caption, row);
                subtitle->setObjectName(QStringLiteral("subtitle"));
                subtitle->setForegroundRole(QPalette::PlaceholderText);
                texts->addWidget(subtitle);
            }
            row->row()->addLayout(texts);
            row->row()->addStretch(1);
            // The session is copied into the handler because `current` ends with this function.
            connect(row, &QAbstractButton::clicked, this, [this, session] { choose(session); });
            column->addWidget(row);
        }
    }
    if (current.isGitHubBacked && current.pullRequest) {
        column->addWidget(pickerDivider(content));
        actionRow(*current.pullRequest, [this] { pullRequestAction(); });
        // The handler keeps a copy of the branch row, so a click does what its label said even if
        // the branch state has changed since.
        if (current.branchUpdate)
            actionRow(current.branchUpdate->row, [this, branch = *current.branchUpdate] { branchUpdateAction(branch); });
    }
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    popover->setMinimumWidth(280);
    content->adjustSize();
    // Content 300 high gives a popover of 302; content 600 high is held at 420 and scrolls.
    popover->setFixedHeight(std::min(420, content->sizeHint().height() + 2));
    return popover;
}

void SessionPickerControl::newSession()
{
    closePopover();
    const auto controller = this->controller();
    if (!controller)
        return;
    const auto importID = controller->projectList().githubImportID(m_projectID);
    // Other projects get a new conversation in place: the window's project and isStarting are not
    // touched.
    if (!importID) {
        detach(startConversation(controller, m_projectID, m_services.appStateManager), pickerLogger());
        return;
    }
    // A sibling that is still fresh is used before another clone is made. If that is the project
    // already open, closing the popover is all that happens.
    if (const auto unused = controller->projectList().freshSiblingProjectID(*importID)) {
        if (*unused != m_projectID)
            moveTo(*unused, true);
        return;
    }
    auto state = m_newSessionState.get();
    // The row was enabled or disabled when the popover was built, so a clone may have begun since;
    // this keeps a second from starting beside it.
    if (state.isStarting)
        return;
    // Set before the coroutine is launched, because createSibling() clears it at the end. Set
    // afterwards, it could remain true after a quick finish.
    state.isStarting = true;
    m_newSessionState.set(state);
    detach(createSibling(controller, m_projectID, m_project, m_newSessionState, m_services.appStateManager), pickerLogger());
}

void SessionPickerControl::choose(const SessionRow& row)
{
    closePopover();
    const auto controller = this->controller();
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            // The two kinds have different fields, so the choice must be made at compile time. A
            // conversation is switched within this project, while a sibling moves the window to
            // another project, unless it is the one already open.
            if constexpr (std::is_same_v<Kind, SessionRow::Kind::ConversationCase>) {
                if (controller)
                    controller->conversation().switchConversation(m_projectID, kind.conversationID);
            } else if (kind.projectID != m_projectID) {
                moveTo(kind.projectID, false);
            }
        },
        row.kind.value());
}

void SessionPickerControl::pullRequestAction()
{
    // Read again at the click: if a pull request has appeared since the popover opened, it is
    // opened instead of asking the agent to create one.
    const auto current = model();
    closePopover();
    if (current.pullRequestURL) {
        const QString scheme = current.pullRequestURL->scheme().toLower();
        // The address comes from the project server: only a web page is opened.
        if (scheme == QStringLiteral("https") || scheme == QStringLiteral("http"))
            m_services.openURL(*current.pullRequestURL);
        // Returns even when the address was not opened, since a pull request exists and the agent
        // must not be asked for another.
        return;
    }
    sendAgentAction(std::string(AgentActionMessage::openPullRequest));
}

void SessionPickerControl::branchUpdateAction(const BranchRow& row)
{
    closePopover();
    sendAgentAction(row.isMerge ? AgentActionMessage::mergeDefaultBranch(row.branch) : AgentActionMessage::pullLatestChanges(row.branch));
}

void SessionPickerControl::sendAgentAction(const std::string& text)
{
    // Without a state manager or a session nothing is sent and the message is left untouched.
    if (!m_services.stateManager || !m_services.session)
        return;
    // Read once, so that the text is set on the same project that is then sent.
    const auto project = m_project.get();
    // sendMessage() is given no text, so the message has to be in the project's state before the
    // call.
    m_services.stateManager->state(project)->message.set(text);
    // The callback captures a copy of the binding and not the control, so it can still store the
    // resulting project after this bar has gone.
    auto binding = m_project;
    m_services.stateManager->sendMessage(*m_services.session, project, ProjectStateManager::HistoryOverwrite::askFirst, [binding](OpenProject created) { binding.set(std::move(created)); });
}

void SessionPickerControl::moveTo(const AgentProject::ID& projectID, bool focusPrompt)
{
    // The window's new value may replace this bar before the write returns.
    AppStateManager* app = m_services.appStateManager;
    // No member may be used after this call, as the control may no longer exist; callers likewise
    // do nothing more with it once moveTo() returns.
    m_project.set(OpenProject::existing(ProjectReference(projectID)));
    if (focusPrompt)
        setFocusPrompt(app);
}

} // namespace vorlix
