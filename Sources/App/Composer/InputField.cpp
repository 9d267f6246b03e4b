/*
 * Runs the message composer: a growing text editor, an attachment shelf and a bar with attachment
 * menu, model picker, context ring and a button that sends or stops. The draft, attachments and
 * new-conversation flag live in the project's shared state, not in the widget; edits are written
 * there, and change watches call refresh, which derives the controls from that state again. When
 * the bound project changes, the watch is re-aimed before the draft and controls are reloaded.
 * Return, the button and app-wide requests all pass the same send check, and asynchronous work
 * holds copies of what it needs so that it can outlast the composer.
 */
#include "App/Composer/InputField.h"

#include "AI/Model/DefaultAgentModelPreference.h"
#include "App/Composer/AgentModelPickerControl.h"
#include "App/Composer/ControlBarButtons.h"
#include "App/Kit/BusyIndicator.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectChangeWatch.h"
#include "App/State/SessionStoreWatch.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Base/Core/UUID.h"
#include "Base/Logging/Console.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "Service/Records/ImageMediaType.h"
#include "Transcript/Cells/ImageAttachmentShelf.h"
#include "Graphics/Images/ImageData.h"
#include "UIShared/Input/FileDropInterceptor.h"
#include "UIShared/Input/PasteboardInterceptor.h"
#include "Graphics/Symbols/Icons.h"
#include "Base/Settings/UserDefaults.h"
#include "Base/Text/Text.h"
#include "Service/Analytics/AnalyticsFeature.h"
#include "Service/Session/Session.h"
#include "Transcript/Cells/TranscriptCell.h"
#include "UIShared/Controls/ContextInfoControl.h"
#include "UIShared/Controls/Popover.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/HoverPopover.h"
#include "UIShared/Views/Alert.h"
#include "UIShared/Files/DialogFolder.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QToolButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>

namespace vorlix {

namespace {

// Used both for the layout margins and for the height sum in refreshHeight, which must agree or
// the field would be measured wrongly.
int padding(InputField::Size size)
{
    return size == InputField::Size::large ? 12 : 8;
}

// Before the system's newest look the field's corners are the smaller radius.
qreal cornerRadius(InputField::Size size)
{
    return size == InputField::Size::large ? 16 : 6;
}

// The thin material over the window, as one opaque colour.
QColor fieldColour(const Theme& theme, const QPalette& palette)
{
    // Each channel is mixed as over × a + under × (1 − a): white at alpha 0.25 over black gives
    // 0.25 grey. The window colour's own alpha is left out, so it is taken as opaque, and the
    // result is opaque as well.
    const QColor over = theme.color(Theme::Role::ThinMaterial);
    const QColor under = palette.color(QPalette::Window);
    const qreal a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)), float(over.greenF() * a + under.greenF() * (1 - a)),
        float(over.blueF() * a + under.blueF() * (1 - a)));
}

QStringList supportedImageTypeNames()
{
    QStringList names;
    for (const QMimeType& type : supportedContentTypes())
        names.push_back(type.name());
    return names;
}

// A capture from the first source that takes it, turned to the orientation its device shows
// now. Works on copies: the composer may be gone when the capture completes.
Task<SimulatorScreenshot> capture(ComposerScreenshotSources sources, std::stop_token stop = {})
{
    std::shared_ptr<ComposerScreenshotSource> source;
    // The list order is the priority order: the first source that is present and accepts a capture
    // wins, and the others are not tried if it fails later. The local shared_ptr keeps the chosen
    // source alive while the coroutine is suspended.
    for (const auto& candidate : { sources.xcodeSimPreview, sources.embeddedPreview, sources.agentProjectDevice }) {
        if (candidate && candidate->canCapture()) {
            source = candidate;
            break;
        }
    }
    if (!source)
        throw RunDestinationError::screenshotUnavailable();
    const SimulatorScreenshot raw = co_await source->captureScreenshot(stop);
    const DeviceOrientation orientation = source->orientation();
    // A failed rotation is rethrown as a RunDestinationError. Without this, an exception of a type
    // other than Error would slip past the handler in addScreenshot.
    try {
        co_return raw.rotated(orientation);
    } catch (const std::exception& error) {
        // An Error supplies its display text; any other exception has only what().
        const auto* known = dynamic_cast<const Error*>(&error);
        throw RunDestinationError::genericError(known ? known->displayDescription() : error.what());
    }
}

// Appends the captured picture to the project's attachments, unchanged; a failure is one line
// on the standard output and nothing else.
Task<> addScreenshot(ComposerScreenshotSources sources, std::shared_ptr<ProjectState> state)
{
    SimulatorScreenshot screenshot;
    try {
        screenshot = co_await capture(std::move(sources));
    } catch (const Error& error) {
        Console::line("Failed to capture screenshot: " + error.description());
        co_return;
    }
    // Decoding comes before the bytes are moved into the attachment. Bytes that give no image end
    // the task without adding anything.
    auto image = imageFromData(screenshot.data, attachmentAllocationLimitMegabytes);
    if (!image)
        co_return;
    // A random id tells two captures apart, so removing one from the shelf leaves the other in
    // place.
    PhotoAttachment attachment { UUID::random().uuidString(), std::move(*image), std::move(screenshot.data),
        QMimeDatabase().mimeTypeForName(QStringLiteral("image/png")) };
    state->attachments.mutate([&](std::vector<PhotoAttachment>& attachments) { attachments.push_back(std::move(attachment)); });
}

// The answer, whether a new conversation began, is the controller's to show.
Task<> selectModel(std::shared_ptr<AgentProjectController> controller, AIModel::Family family, AgentProject::ID projectID)
{
    // The controller arrives as a shared_ptr by value, which puts it in the coroutine frame and
    // keeps it alive until the call completes.
    co_await controller->conversation().selectModel(family, std::move(projectID));
}

} // namespace

// The list must not become empty, since the cycling code takes the index modulo its size. Entries
// can otherwise be added or removed without touching that code.
const std::vector<std::string> InputField::cyclingPlaceholderExamples { "A tip calculator", "A stock chart", "A run tracker", "A metronome",
    "A to-do list", "A budget tracker", "A habit tracker", "A water reminder", "A grocery list", "A countdown timer", "A mood journal",
    "A daily planner", "A pomodoro timer", "A sleep tracker", "A weather app", "A flashcard app", "An expense splitter", "A goal tracker",
    "A meal planner", "A workout logger", "A book tracker", "A password vault", "A recipe book", "A step counter", "A voice recorder",
    "A QR code scanner", "A music player", "A study timer", "A dog walker app", "A meditation timer", "A fuel log", "A travel checklist",
    "A bill reminder", "A screen time logger", "A TV show tracker", "A loan calculator", "A gratitude journal", "A daily quote app",
    "A plant watering app", "A BMI calculator", "A baby tracker", "A weight logger", "A crypto portfolio", "A chore manager", "A gym timer",
    "A sleep sounds app", "A notebook", "An event countdown", "A mood ring app", "A ringtone maker" };

// The rounded field the editor and the bar sit on, in the thin material. Drawn once per size
// and palette: a repaint of the controls in front of it only copies pixels.
class InputField::FieldBackground final : public QWidget {
public:
    FieldBackground(Size size, QWidget* parent) : QWidget(parent), m_size(size) { }

    // The accent tint over the material while image files hover over the composer.
    void setDropping(bool dropping)
    {
        // Drag events can repeat the same state, and only a real change should throw away the
        // drawn pixmap.
        if (m_isDropping == dropping)
            return;
        m_isDropping = dropping;
        // A null pixmap has size 0 by 0, so the next paint finds a mismatch and draws the field
        // again with or without the tint.
        m_cache = QPixmap();
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const qreal ratio = devicePixelRatioF();
        // The cache is measured in device pixels: a field of 200 by 50 at ratio 1.5 needs 300 by
        // 75. Comparing that size catches a resize and a move to a screen with another ratio in
        // one test.
        if (m_cache.size() != size() * ratio) {
            m_cache = QPixmap(size() * ratio);
            m_cache.setDevicePixelRatio(ratio);
            m_cache.fill(Qt::transparent);
            QPainter painter(&m_cache);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            // Half a point is taken off each side because a one-point pen is centred on its path;
            // without it the outer half of the border would be cut off.
            shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius(m_size), cornerRadius(m_size));
            const Theme theme(palette());
            painter.fillPath(shape, theme.color(Theme::Role::ThinMaterial));
            if (m_isDropping) {
                QColor tint = theme.color(Theme::Role::Accent);
                tint.setAlphaF(0.2f);
                painter.fillPath(shape, tint);
            }
            painter.setPen(QPen(theme.color(Theme::Role::Quaternary), 1));
            painter.drawPath(shape);
        }
        QPainter painter(this);
        // The target rectangle is in widget coordinates and the source rectangle in device pixels,
        // hence the multiplication: at ratio 2 a region starting at x = 10 is copied from x = 20.
        painter.drawPixmap(event->rect(), m_cache, QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
    }
    void changeEvent(QEvent* event) override
    {
        // Colours are baked into the cached pixmap, so a palette change has to discard it.
        if (event->type() == QEvent::PaletteChange)
            m_cache = QPixmap();
        QWidget::changeEvent(event);
    }

private:
    Size m_size;
    bool m_isDropping = false;
    QPixmap m_cache;
};

// Builds the controls, wires them to the project's state and finishes with a first refresh. The
// field serves as parent to the editor and bar controls, and the drop interceptor takes the
// editor's viewport, so the field has to exist before the editor and the editor before the
// interceptor.
InputField::InputField(Binding<OpenProject> project, Services services, Style style, Size size, QWidget* parent)
    : QWidget(parent), m_project(std::move(project)), m_services(std::move(services)), m_style(style), m_size(size),
      m_field(new FieldBackground(size, this)), m_editor(new QPlainTextEdit(m_field)), m_clipLine(new QWidget(m_field)),
      m_button(new SymbolButton("arrow.up.circle.fill", QStringLiteral("Send"), m_field)),
      m_busy(new BusyIndicator(size == Size::large ? 16 : 12, m_field)),
      // The glass of the newest system has no counterpart here: both styles draw the standard
      // field, and the drawer's corners are the smaller radius.
      m_drawer(new InputFieldDrawer(6, size == Size::large ? 12 : 8, this)),
      m_modelPicker(new AgentModelPickerControl(size == Size::large ? 32 : 24, size == Size::large ? 8 : 6, UserDefaults::standard(),
          [this](AIModel::Family family) { requestModelFamily(family); }, m_field)),
      m_contextControl(new ContextInfoControl([this](bool starts) { setStartsNewConversation(starts); }, [this] { showContextInfo(); }, m_field)),
      m_attachmentMenu(new QToolButton(m_field)), m_addImage(new QAction(QStringLiteral("Add Image\u2026"), this)),
      m_addScreenshot(new QAction(QStringLiteral("Add Screenshot"), this)),
      m_shelf(new ImageAttachmentShelf({}, [this](const std::string& id) { removeAttachment(id); }, m_field)),
      m_paste(new PasteboardInterceptor(this)), m_drop(new FileDropInterceptor(this, { m_editor->viewport() })),
      m_watch(new ProjectChangeWatch(m_services.stateManager, ProjectChangeWatch::Draft::watched, [this] { refresh(); }, this)),
      m_logger("app.vorlix.vorlix", "InputField")
{
    const int pad = padding(size);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_drawer);
    m_drawer->hide();
    auto* fieldRow = new QVBoxLayout();
    fieldRow->setContentsMargins(pad, 0, pad, pad);
    fieldRow->addWidget(m_field);
    outer->addLayout(fieldRow);

    auto* column = new QVBoxLayout(m_field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const Theme theme(palette());
    m_editor->setFont(theme.font(size == Size::large ? Theme::TypeSize::Title : Theme::TypeSize::Body));
    m_editor->setFrameShape(QFrame::NoFrame);
    // The text's own area is filled with the field's colour as it shows over the window, so a
    // keystroke repaints the editor alone and not the field and window behind it.
    QPalette editorPalette = m_editor->palette();
    editorPalette.setColor(QPalette::Base, fieldColour(theme, palette()));
    m_editor->setPalette(editorPalette);
    // Plain Tab is caught in eventFilter, which moves the focus on itself, so the editor's own Tab
    // handling stays off.
    m_editor->setTabChangesFocus(false);
    m_editor->setAccessibleName(QStringLiteral("Message"));
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->installEventFilter(this);
    // The editor's padding lies outside it, on the field, so the field's edge stays visible.
    auto* textArea = new QVBoxLayout();
    textArea->setContentsMargins(pad, pad, pad, pad);
    textArea->addWidget(m_editor);
    column->addLayout(textArea);

    // The line under a clipped text, inset one point on each side.
    auto* clipRow = new QHBoxLayout();
    clipRow->setContentsMargins(1, 0, 1, 0);
    m_clipLine->setFixedHeight(1);
    m_clipLine->setAutoFillBackground(true);
    QPalette clipPalette = m_clipLine->palette();
    clipPalette.setColor(QPalette::Window, theme.color(Theme::Role::Quaternary));
    m_clipLine->setPalette(clipPalette);
    m_clipLine->hide();
    clipRow->addWidget(m_clipLine);
    column->addLayout(clipRow);
    column->addWidget(m_shelf);

    auto* bar = new QHBoxLayout();
    if (size == Size::large)
        bar->setContentsMargins(12, 8, 12, 12);
    else
        bar->setContentsMargins(8, 6, 8, 8);
    bar->setSpacing(size == Size::large ? 20 : 16);
    auto* attachmentControls = new QHBoxLayout();
    attachmentControls->setSpacing(2);
    const int menuSide = size == Size::large ? 32 : 24;
    m_attachmentMenu->setAccessibleName(QStringLiteral("Add Attachment"));
    m_attachmentMenu->setToolTip(QStringLiteral("Add Attachment"));
    m_attachmentMenu->setIcon(symbolIcon(QStringLiteral("paperclip"), theme.color(Theme::Role::SecondaryText)));
    m_attachmentMenu->setFixedSize(menuSide, menuSide);
    m_attachmentMenu->setAutoRaise(true);
    m_attachmentMenu->setPopupMode(QToolButton::InstantPopup);
    // The menu shows as its symbol alone, without the style's arrow.
    m_attachmentMenu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_attachmentMenu->setIconSize(QSize(menuSide - 8, menuSide - 8));
    m_addImage->setIcon(symbolIcon(QStringLiteral("photo"), theme.color(Theme::Role::Text)));
    m_addScreenshot->setIcon(symbolIcon(QStringLiteral("camera.viewfinder"), theme.color(Theme::Role::Text)));
    // setMenu does not take ownership, so the button is also made the menu's parent.
    auto* menu = new QMenu(m_attachmentMenu);
    menu->addAction(m_addImage);
    menu->addAction(m_addScreenshot);
    m_attachmentMenu->setMenu(menu);
    // A preview that started or stopped since the last refresh is seen when the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this] { m_addScreenshot->setEnabled(canTakeScreenshot()); });
    connect(m_addImage, &QAction::triggered, this, [this] { showFilePicker(); });
    connect(m_addScreenshot, &QAction::triggered, this, [this] { takeScreenshot(); });
    attachmentControls->addWidget(m_attachmentMenu, 0, Qt::AlignVCenter);
    attachmentControls->addWidget(m_modelPicker);
    bar->addLayout(attachmentControls);
    bar->addStretch(1);
    bar->addWidget(m_contextControl, 0, Qt::AlignVCenter);
    // Where older messages are summarised on their own, hovering the ring says so.
    hoverPopover(m_contextControl, [this]() -> std::unique_ptr<QWidget> {
        const auto usage = lastMessageContextUsage();
        // Returning nullptr leaves out the hover content for projects that do not use the agent
        // and for conversations whose usage is not known yet.
        if (!usesAgent() || !usage)
            return nullptr;
        return std::make_unique<AutoCompactingContextInfoView>(*usage);
    });
    const int side = size == Size::large ? 30 : 22;
    m_button->setFixedSize(side, side);
    m_busy->setAccessibleName(QStringLiteral("Creating project"));
    bar->addWidget(m_busy, 0, Qt::AlignVCenter);
    bar->addWidget(m_button, 0, Qt::AlignVCenter);
    column->addLayout(bar);
    // Tab goes as the field reads: the text, then the bar from its leading edge to "Send".
    QWidget* previous = m_editor;
    // Each call links a pair, so the list reads as one chain. The picker and the context control
    // appear through their inner buttons, as those are what takes the focus.
    for (QWidget* next : std::initializer_list<QWidget*> { m_attachmentMenu, m_modelPicker->trigger(), m_contextControl->clearPill(),
             m_contextControl->ringButton(), m_button }) {
        setTabOrder(previous, next);
        previous = next;
    }

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { draftEdited(); });
    // Rewrapping at a new width changes the text's height as much as typing does.
    connect(m_editor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { refreshHeight(); });
    // Whether the click means send or stop is worked out at the moment of the click, not
    // remembered from the last refresh.
    connect(m_button, &QAbstractButton::clicked, this, [this] { sendOrStop(isStopOffered()); });

    if (style == Style::liquidGlass) {
        m_placeholderTimer = new QTimer(this);
        // Each tick runs a full refresh, not just a change of placeholder, so what refresh calls
        // should stay cheap when nothing has changed.
        m_placeholderTimer->setInterval(2500);
        connect(m_placeholderTimer, &QTimer::timeout, this, [this] { cyclePlaceholder(); });
        m_placeholderTimer->start();
    }

    // TIFF and file lists are accepted for pasting in addition to the supported image types. A
    // drop is registered with the supported types alone.
    QStringList pasteTypes { QStringLiteral("image/tiff"), QStringLiteral("text/uri-list") };
    pasteTypes.append(supportedImageTypeNames());
    m_paste->setContentTypes(pasteTypes);
    m_paste->setAction([this](const QMimeData& pasteboard) { return pasteAttachments(pasteboard); });
    m_drop->setContentTypes(supportedImageTypeNames());
    m_drop->setIsTargeted([this](bool targeted) { setDropping(targeted); });
    m_drop->setAction([this](const std::vector<QUrl>& files) { return addDroppedFiles(files); });

    m_projectWatch = m_project.observe([this] {
        // The watch has to move to the new project first, so that changes made from here on are
        // noticed for the project now shown.
        m_watch->watch(m_project.get());
        refreshDraft();
        refresh();
    });
    m_watch->watch(m_project.get());
    // A classic project's ring follows the session's records: every message a turn or another
    // device adds may carry the newest usage.
    if (m_services.session)
        m_storeWatch = std::make_unique<SessionStoreWatch>(*m_services.session, SessionStoreWatch::Records::conversations, [this] {
            // The check runs with each notification because the bound project can change while the
            // same session watch stays in place.
            if (m_project.get().classicProjectID())
                scheduleControlBarRefresh();
        });
    watchRequests();
    refreshDraft();
    // refreshDraft returns early when the stored draft is empty like the editor, and then sets no
    // height. This call gives the editor its first height in that case.
    refreshHeight();
    refresh();
}

InputField::~InputField() = default;

std::shared_ptr<ProjectState> InputField::projectState() const
{
    // The state is looked up on each call and never cached in the widget, so after a project
    // switch reads and writes go to the new project.
    return m_services.stateManager->state(m_project.get());
}

bool InputField::isAgentProject() const
{
    return m_project.get().agentProjectID().has_value();
}

bool InputField::usesAgent() const
{
    // Two cases count: an existing agent project, and a project not yet created whose chosen
    // source is the agent. newSource gives a pointer that is tested before use, since other
    // projects have none.
    const auto project = m_project.get();
    if (project.agentProjectID())
        return true;
    const auto* source = project.newSource();
    return source && *source == ProjectSource::agent;
}

bool InputField::hasContent() const
{
    // A message of spaces alone counts as empty, but one attachment is enough to send without any
    // text. Project system additions count only for an agent project.
    const auto state = projectState();
    const bool additions = isAgentProject() && state->newProjectSystemAdditions.value().hasAny();
    return !trimmed(state->message.value()).empty() || !state->attachments.value().empty() || additions;
}

bool InputField::isAgentBusy() const
{
    const auto project = m_project.get();
    const auto projectID = project.agentProjectID();
    if (!projectID)
        return false;
    // With no controller to ask, the agent is reported as not busy. Sending is then decided by the
    // other conditions in canSend.
    const auto controller = AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController());
    return controller && controller->conversation().isAgentBusy(*projectID);
}

bool InputField::canSend()
{
    // All four conditions must hold: something to send, no send or stop under way, an idle agent
    // and a draft that is not a slash command. refresh works out the button's enabled state from
    // the same conditions, so a change here needs one there.
    return hasContent() && m_services.stateManager->messageSendState(m_project.get()) == ProjectState::MessageSendState::idle && !isAgentBusy()
        && !isSlashCommand(projectState()->message.value());
}

void InputField::sendIfPossible()
{
    // The check is repeated here because Return and the app-wide request arrive without passing
    // through the button's enabled state.
    if (!canSend() || !m_services.session)
        return;
    // The callback runs before the message is handed over, so it reports that a send was started
    // and says nothing about its result.
    if (m_onMessageSent)
        m_onMessageSent();
    // The binding may be gone with the window by the time the send reports a created project.
    auto project = m_project;
    m_services.stateManager->sendMessage(*m_services.session, m_project.get(), ProjectStateManager::HistoryOverwrite::askFirst, [project](OpenProject created) { project.set(std::move(created)); });
}

bool InputField::isStopOffered() const
{
    const auto sendState = m_services.stateManager->messageSendState(m_project.get());
    // Stopping still shows the stop symbol, so the button does not flip back to Send while the
    // response winds down; refresh disables it for that time.
    return sendState == ProjectState::MessageSendState::sending || sendState == ProjectState::MessageSendState::stopping;
}

void InputField::sendOrStop(bool isStop)
{
    if (!isStop) {
        sendIfPossible();
        return;
    }
    if (m_services.session)
        m_services.stateManager->stopResponse(*m_services.session, m_project.get());
}

void InputField::setStartsNewConversation(bool startsNewConversation)
{
    projectState()->startNewConversation.set(startsNewConversation);
}

std::optional<AIModel::Family> InputField::currentConversationModelFamily() const
{
    // The result is empty for a project without the agent, without a local conversation or without
    // a controller. The picker then falls back to the stored default, and requestModelFamily
    // applies a choice without asking.
    const auto project = m_project.get();
    if (const auto projectID = project.agentProjectID(); projectID && m_localConversationID) {
        if (const auto controller = AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController()))
            return controller->conversation().modelFamily(*projectID, *m_localConversationID);
    }
    return std::nullopt;
}

std::optional<double> InputField::lastMessageContextUsage() const
{
    const auto project = m_project.get();
    if (const auto classicID = project.classicProjectID()) {
        // The store watch is asked whether the session is alive before the session is
        // dereferenced. This order matters, so keep the test ahead of the contextFill call.
        if (!m_services.session || !m_storeWatch || !m_storeWatch->isSessionAlive())
            return std::nullopt;
        return m_services.session->contextFill(*classicID);
    }
    if (const auto projectID = project.agentProjectID(); projectID && m_localConversationID) {
        if (const auto controller = AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController()))
            return controller->conversation().contextUsageFraction(*projectID, *m_localConversationID);
    }
    return std::nullopt;
}

bool InputField::nextMessageStartsNewConversation() const
{
    // An explicit request by the user wins. After that, a project without an agent id counts as
    // starting anew, and so does an agent project with no controller or no current conversation.
    if (projectState()->startNewConversation.value())
        return true;
    const auto project = m_project.get();
    const auto projectID = project.agentProjectID();
    if (!projectID)
        return true;
    const auto controller = AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController());
    return !controller || !controller->conversation().currentConversationID(*projectID);
}

bool InputField::isAwaitingProjectContent() const
{
    const auto project = m_project.get();
    const auto projectID = project.agentProjectID();
    if (!projectID)
        return false;
    const auto controller = AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController());
    // A missing controller counts as still waiting, so the bar hides the model picker instead of
    // showing a family that may turn out wrong.
    return !controller || !controller->hasReceivedProjectContent(*projectID);
}

void InputField::setDrawers(std::vector<DrawerContent> drawers)
{
    m_drawer->setRows(drawers);
}

void InputField::refreshControlBar()
{
    const bool agent = usesAgent();
    const bool awaiting = isAwaitingProjectContent();
    m_modelPicker->setVisible(agent && !awaiting);
    // The locked family is passed on only while the picker is shown, so a conversation that has
    // not loaded does not reset it to the stored default.
    if (agent && !awaiting)
        m_modelPicker->setLockedFamily(currentConversationModelFamily());
    const bool startsNew = projectState()->startNewConversation.value();
    // For an agent project there is no usage to show before a conversation exists or its content
    // has arrived. The values are cleared as well as hidden, so old ones do not stay in the
    // control.
    if (agent && (nextMessageStartsNewConversation() || awaiting)) {
        m_contextControl->setValues(std::nullopt, false);
        m_contextControl->hide();
        return;
    }
    m_contextControl->setValues(lastMessageContextUsage(), startsNew);
}

void InputField::scheduleControlBarRefresh()
{
    // The records a turn writes come one by one: the bar follows them once they are in.
    if (m_isControlBarRefreshPending)
        return;
    // One queued call serves a whole burst: five records written in a row lead to a single
    // refresh.
    m_isControlBarRefreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag drops before the refresh runs, so a record that arrives during it can queue
            // another. Were it cleared afterwards, that change would go unseen.
            m_isControlBarRefreshPending = false;
            refreshControlBar();
        },
        Qt::QueuedConnection);
}

void InputField::showContextInfo()
{
    // The ring of a project without its own summarising opens the full explanation.
    if (usesAgent())
        return;
    const auto usage = lastMessageContextUsage();
    auto state = projectState();
    // The callback captures the project's state by shared_ptr and not the composer, so the button
    // in the popover works on the project it was opened for. With no usage known, an empty widget
    // is shown.
    auto* content = usage ? static_cast<QWidget*>(new ContextInfoView(*usage, [state] { state->startNewConversation.set(true); }, {}))
                          : new QWidget;
    // The queued connection closes the view only after the click's direct handlers have returned,
    // so the view is not torn down while its button is still emitting.
    if (auto* info = dynamic_cast<ContextInfoView*>(content))
        connect(info->clearButton(), &QPushButton::clicked, info, &QWidget::close, Qt::QueuedConnection);
    showPopover(content, m_contextControl, PopoverEdge::above);
}

void InputField::setDropping(bool dropping)
{
    if (m_isDropping == dropping)
        return;
    m_isDropping = dropping;
    m_field->setDropping(dropping);
}

void InputField::setScreenshotSources(ComposerScreenshotSources sources)
{
    m_screenshotSources = std::move(sources);
    // A new set of sources can change whether a screenshot is possible, which decides the state of
    // the menu entry.
    refreshAttachments();
}

void InputField::appendAttachment(PhotoAttachment attachment)
{
    projectState()->attachments.mutate([&](std::vector<PhotoAttachment>& attachments) { attachments.push_back(std::move(attachment)); });
}

bool InputField::pasteAttachments(const QMimeData& pasteboard)
{
    // Only URLs of local files are kept; web addresses on the clipboard are passed over.
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : pasteboard.urls()) {
        if (url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
    }
    const std::size_t count = projectState()->attachments.value().size();
    // A full shelf takes nothing more, yet the result is still true when the clipboard names local
    // files. The same holds at the end: true means files were named or a picture was added, not
    // that each file could be attached.
    if (count >= attachmentLimit)
        return !files.empty();
    // The early return above guarantees at least one free place, so the unsigned subtraction
    // cannot wrap. If the limit were 5 with 3 attached, room would be 2, and the clipboard's own
    // picture would leave one place for a file.
    const std::size_t room = attachmentLimit - count;
    std::size_t added = 0;
    // The clipboard holds one item: its own picture comes before the files it names.
    if (auto attachment = PhotoAttachment::make(pasteboard)) {
        appendAttachment(std::move(*attachment));
        ++added;
    }
    for (const auto& file : files) {
        if (added >= room)
            break;
        // A file that yields no attachment uses up no room, so later files still get their chance.
        if (auto attachment = PhotoAttachment::make(file)) {
            appendAttachment(std::move(*attachment));
            ++added;
        }
    }
    return !files.empty() || added > 0;
}

bool InputField::addDroppedFiles(const std::vector<QUrl>& files)
{
    for (const QUrl& url : files) {
        // Entries that are not local files, or that give no attachment, are skipped one by one
        // without ending the loop.
        if (!url.isLocalFile())
            continue;
        if (auto attachment = PhotoAttachment::make(std::filesystem::path(url.toLocalFile().toStdString())))
            appendAttachment(std::move(*attachment));
    }
    return true;
}

void InputField::addImportedFile(const std::vector<QUrl>& files)
{
    // Only the first URL is used, in line with a dialog that lets the user pick a single existing
    // file.
    if (files.empty() || !files.front().isLocalFile())
        return;
    const QUrl& url = files.front();
    const std::filesystem::path path = url.toLocalFile().toStdString();
    const auto bytes = readFileWithin(path, attachmentReadLimitBytes);
    if (!bytes)
        return;
    // The picture is decoded to prove that Qt can read it. Unreadable bytes and undecodable
    // pictures both end here without a message.
    auto image = imageFromData(*bytes, attachmentAllocationLimitMegabytes);
    if (!image)
        return;
    // Any picture Qt reads is taken, with the type its extension names.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(url.toLocalFile(), QMimeDatabase::MatchExtension);
    // A file whose extension is unknown is turned away even though its picture could be decoded.
    // Matching goes by name alone, so JPEG data in a file called photo.png is recorded as
    // image/png.
    if (type.isDefault())
        return;
    appendAttachment(PhotoAttachment { url.toString(QUrl::FullyEncoded).toStdString(), std::move(*image), *bytes, type });
}

void InputField::importFailed(const std::string& description)
{
    Console::line("Error selecting file: " + description);
}

void InputField::showFilePicker()
{
    // One dialog at a time: a second request while it is open does nothing.
    if (m_filePicker)
        return;
    m_filePicker = new QFileDialog(window(), QStringLiteral("Add Image"), dialogStartFolder());
    m_filePicker->setAttribute(Qt::WA_DeleteOnClose);
    m_filePicker->setFileMode(QFileDialog::ExistingFile);
    m_filePicker->setAcceptMode(QFileDialog::AcceptOpen);
    // The last filter lets other files be chosen too, so addImportedFile has to cope with files
    // that are not pictures.
    m_filePicker->setMimeTypeFilters(
        { QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif"), QStringLiteral("image/webp"),
            QStringLiteral("image/tiff"), QStringLiteral("image/heic"), QStringLiteral("application/octet-stream") });
    connect(m_filePicker, &QFileDialog::urlsSelected, this, [this](const QList<QUrl>& urls) {
        addImportedFile({ urls.begin(), urls.end() });
    });
    // The dialog deletes itself on closing. Clearing the pointer then is what allows the next
    // request to open a new one, after a choice as well as after a cancel.
    connect(m_filePicker, &QObject::destroyed, this, [this] { m_filePicker = nullptr; });
    // open returns at once, and the choice arrives later through urlsSelected.
    m_filePicker->open();
}

bool InputField::canTakeScreenshot() const
{
    for (const auto& source :
        { m_screenshotSources.xcodeSimPreview, m_screenshotSources.embeddedPreview, m_screenshotSources.agentProjectDevice }) {
        // Readiness is asked here, whereas capture asks canCapture. The two may differ, since a
        // source can accept a capture without counting as ready.
        if (source && source->isReady())
            return true;
    }
    return false;
}

void InputField::takeScreenshot()
{
    // The menu entry's enabled state dates from the last refresh or menu opening, so readiness is
    // tested again before the capture starts.
    if (!canTakeScreenshot())
        return;
    if (projectState()->attachments.value().size() >= attachmentLimit)
        return;
    // The capture holds the project's state, which outlives this view, and appends to it when
    // it completes, without counting again.
    detach(addScreenshot(m_screenshotSources, projectState()), m_logger);
}

void InputField::removeAttachment(const std::string& id)
{
    projectState()->attachments.mutate([&](std::vector<PhotoAttachment>& attachments) {
        // Matching goes by id, not position, so the request still hits the right picture if the
        // list has changed since the shelf was drawn. An id that is not found changes nothing.
        std::erase_if(attachments, [&](const PhotoAttachment& attachment) { return attachment.id == id; });
    });
}

void InputField::refreshAttachments()
{
    // Ids are compared in order, so an added, removed or moved picture counts as a change. Without
    // the comparison, each placeholder tick would hand the shelf its pictures again.
    const auto& attachments = projectState()->attachments.value();
    std::vector<std::string> shown;
    for (const auto& item : m_shelf->strip()->items())
        shown.push_back(item.id);
    std::vector<std::string> current;
    for (const auto& attachment : attachments)
        current.push_back(attachment.id);
    if (shown != current)
        m_shelf->setAttachments(attachments);
    m_attachmentMenu->setEnabled(attachments.size() < attachmentLimit);
    m_addScreenshot->setEnabled(canTakeScreenshot());
}

void InputField::requestModelFamily(AIModel::Family family)
{
    const auto current = currentConversationModelFamily();
    // GPT and non-GPT families form the two sides. Opus to Sonnet applies at once, while Opus to
    // GPT-5.5 asks first because the running conversation cannot continue there. With no current
    // conversation there is nothing to lose and no question.
    if (!current || AIModel::isGPT(*current) == AIModel::isGPT(family)) {
        applyModelFamily(family);
        return;
    }
    // A newer choice replaces the one waiting.
    m_crossProviderModelSwitch = family;
    // The alert is built once and opened again for later questions. Its handler must therefore
    // read the pending family from the member; a captured one would stay at the first choice.
    if (!m_alert) {
        const auto alert = makeAlert(this,
            AlertContent { .text = QStringLiteral("Start a new conversation?"),
                .buttons = { { QStringLiteral("New Conversation"), QMessageBox::AcceptRole }, { QStringLiteral("Cancel"), QMessageBox::RejectRole } },
                .defaultButton = 0 });
        m_alert = alert.box;
        auto* confirm = alert.buttons[0];
        connect(m_alert, &QMessageBox::finished, this, [this, confirm] {
            // The exchange clears the pending family whatever the answer, so a cancelled choice
            // cannot be applied by a later confirmation.
            const auto chosen = std::exchange(m_crossProviderModelSwitch, std::nullopt);
            if (m_alert->clickedButton() == confirm && chosen)
                applyModelFamily(*chosen);
        });
    }
    // Set on each request, because the reused alert would otherwise still name the family asked
    // about before.
    m_alert->setInformativeText(QString::fromStdString(AIModel::displayName(family)
        + " uses a different provider than the current conversation. Switching to it requires starting a new conversation."));
    m_alert->open();
}

void InputField::applyModelFamily(AIModel::Family family)
{
    if (m_services.session)
        m_services.session->analytics().track("Model Changed", JSON { { "model", std::string(rawValue(family)) } }, AnalyticsFeature::projectEditor);
    // The choice becomes the default for later conversations even if no agent project is open. The
    // picker observes this same settings object, so its label follows without a call from here
    // unless a conversation locks the family.
    setSettingValue<DefaultAgentModelPreference>(*UserDefaults::standard(), family);
    const auto project = m_project.get();
    const auto projectID = project.agentProjectID();
    if (!projectID)
        return;
    // Without a controller only the stored default has changed. Otherwise the switch runs detached
    // and keeps its own reference to the controller.
    if (const auto controller = AgentProjectController::resolve(*project.reference(), m_services.stateManager->agentProjectController())) {
        // The composer shows nothing of the outcome: the conversation's model comes back as state.
        detach(selectModel(controller, family, *projectID), m_logger);
    }
}

void InputField::setHistoryIsEmpty(bool isEmpty)
{
    if (m_historyIsEmpty == isEmpty)
        return;
    m_historyIsEmpty = isEmpty;
    refresh();
}

void InputField::setLocalConversationID(std::optional<Conversation::ID> conversationID)
{
    // Only the id is stored. Model family and context usage are looked up with it the next time
    // the bar is refreshed.
    m_localConversationID = std::move(conversationID);
}

void InputField::cyclePlaceholder()
{
    // The index wraps at the end of the list: with 50 examples, 49 is followed by 0.
    m_cyclingPlaceholderIndex = (m_cyclingPlaceholderIndex + 1) % int(cyclingPlaceholderExamples.size());
    refresh();
}

std::string InputField::placeholderText() const
{
    // The cycling style ignores whether the history is empty; only the other style tells a first
    // message from a follow-up.
    if (m_style == Style::liquidGlass)
        return cyclingPlaceholderExamples[std::size_t(m_cyclingPlaceholderIndex) % cyclingPlaceholderExamples.size()];
    return m_historyIsEmpty ? "Ask Vorlix to build\u2026" : "Ask a follow-up\u2026";
}

bool InputField::showsClipLine(qreal paddedHeight, Size size)
{
    // Only the regular size draws the line, and reaching the limit exactly already counts as
    // clipped.
    return size == Size::regular && paddedHeight >= clipHeight;
}

QString InputField::draftText() const
{
    // The editor's plain text would turn no-break spaces into spaces: the draft is kept as
    // typed, with only the editor's own line and paragraph separators read as line breaks.
    QString text = m_editor->document()->toRawText();
    // toRawText separates paragraphs with Unicode separators where the stored draft uses line
    // feeds. refreshDraft compares the two, so without the replacement a draft of several lines
    // would never look equal.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void InputField::draftEdited()
{
    // setPlainText emits textChanged as well. The flag keeps a draft being loaded from state from
    // being written straight back as if it had been typed.
    if (m_isApplyingDraft)
        return;
    // The draft is the user's own text: it goes to the project's state and nowhere else.
    projectState()->message.set(draftText().toStdString());
    refreshHeight();
}

void InputField::refreshDraft()
{
    const QString draft = QString::fromStdString(projectState()->message.value());
    // Typing sets the state, which can lead back here through refresh. The editor already holds
    // that text then, and leaving it alone keeps the cursor, selection and undo history.
    if (draftText() == draft)
        return;
    m_isApplyingDraft = true;
    m_editor->setPlainText(draft);
    // setPlainText puts the cursor at the start; moving it to the end lets the user go on writing
    // a restored draft.
    m_editor->moveCursor(QTextCursor::End);
    m_isApplyingDraft = false;
    refreshHeight();
}

void InputField::refreshHeight()
{
    // The laid-out blocks' own heights: the plain-text layout counts its size in lines.
    QTextDocument* document = m_editor->document();
    // The document margin applies above and below the text, hence twice.
    qreal text = 2 * document->documentMargin();
    if (auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout())) {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            text += layout->blockBoundingRect(block).height();
    }
    // Rounding up keeps a fraction of a point from cutting the last line. In the large size a text
    // of 50.2 becomes 51, plus 24 of padding makes 75, and taking the padding off again gives an
    // editor 51 high.
    const qreal padded = std::ceil(text) + 2 * padding(m_size);
    // The limit applies to the padded height. Beyond it the editor stops growing and scrolls, as
    // its vertical scroll bar appears when needed.
    m_editor->setFixedHeight(int(std::min<qreal>(padded, clipHeight)) - 2 * padding(m_size));
    m_showClipLines = padded >= clipHeight;
    m_clipLine->setVisible(showsClipLine(padded, m_size));
}

void InputField::refresh()
{
    // Brings the whole composer in line with the current state and can be run at any time: it
    // loads the draft only if it differs and rewrites the placeholder only when the words change.
    refreshDraft();
    const QString placeholder = QString::fromStdString(placeholderText());
    if (m_editor->placeholderText() != placeholder) {
        m_editor->setPlaceholderText(placeholder);
        // The editor draws a new placeholder only when it comes or goes, not when its words
        // change while it shows: a conversation read back after the field appeared kept the
        // first words.
        m_editor->viewport()->update();
    }

    const auto sendState = m_services.stateManager->messageSendState(m_project.get());
    const bool slash = isSlashCommand(projectState()->message.value());
    const bool busy = isAgentBusy();
    const bool content = hasContent();
    // The busy indicator and the button share one place in the bar, and exactly one of them is
    // meant to show.
    m_busy->setVisible(sendState == ProjectState::MessageSendState::creatingProject);
    m_button->setVisible(sendState != ProjectState::MessageSendState::creatingProject);
    const bool isStop = isStopOffered();
    m_button->setSystemImage(isStop ? "stop.circle.fill" : "arrow.up.circle.fill");
    m_button->setAccessibleName(isStop ? QStringLiteral("Stop") : QStringLiteral("Send"));
    // When idle, the button needs content, a free agent and no slash command. While sending it
    // stays enabled, because it then means Stop; once stopping it is disabled, so a second stop
    // cannot be asked for by clicking.
    bool disabled = false;
    if (sendState == ProjectState::MessageSendState::idle)
        disabled = !content || busy || slash;
    else if (sendState == ProjectState::MessageSendState::stopping)
        disabled = true;
    m_button->setEnabled(!disabled);
    const Theme theme(palette());
    m_button->setTint(theme.color(disabled ? Theme::Role::SecondaryText : Theme::Role::Text));
    // The hint appears only when the slash command is what blocks sending; with a busy agent or a
    // send under way it would give the wrong reason.
    const bool explainsSlash = slash && !busy && sendState == ProjectState::MessageSendState::idle;
    m_button->setToolTip(explainsSlash ? QStringLiteral("Slash commands are not supported.") : QString());
    refreshControlBar();
    refreshAttachments();
}

void InputField::watchRequests()
{
    if (!m_services.appStateManager)
        return;
    AppStateManager* app = m_services.appStateManager;
    // The requests are the key window's: the composer shown there acts and lowers them, one in
    // another window leaves them standing for it. One that none took (the key window shows no
    // composer) is lowered once all have looked: left raised, the next would change nothing and
    // go unheard.
    const auto takes = [this] { return isActiveWindow() && isVisible(); };
    // The lowering is queued, so each observer sees the raised request first. The value is tested
    // again on arrival because another composer may have lowered it by then, and the queued call
    // is dropped if this composer is destroyed.
    const auto lowerUntaken = [this](ObservedField<bool>& request) {
        QMetaObject::invokeMethod(
            this, [&request] {
                if (request.value())
                    request.set(false);
            },
            Qt::QueuedConnection);
    };
    m_requestWatches.push_back(app->shouldFocusPrompt.changes().observe([this, app, takes, lowerUntaken](std::uint64_t) {
        // Lowering the flag is a change too and leads back here, so a false value has to be
        // ignored.
        if (!app->shouldFocusPrompt.value())
            return;
        if (!takes())
            return lowerUntaken(app->shouldFocusPrompt);
        m_editor->setFocus(Qt::OtherFocusReason);
        // Lowering the flag marks the request as served and lets the next one register as a
        // change.
        app->shouldFocusPrompt.set(false);
    }));
    m_requestWatches.push_back(app->shouldSendMessage.changes().observe([this, app, takes, lowerUntaken](std::uint64_t) {
        if (!app->shouldSendMessage.value())
            return;
        if (!takes())
            return lowerUntaken(app->shouldSendMessage);
        sendIfPossible();
        // Acknowledged whether or not anything went.
        app->shouldSendMessage.set(false);
    }));
}

void InputField::leaveEditor()
{
    // Walks the focus chain past widgets that are hidden, disabled or not reachable by Tab, such
    // as a disabled Send button with an empty draft. The chain is circular, so arriving back at
    // the editor means nothing else can take the focus, and the editor just gives it up.
    QWidget* next = m_editor->nextInFocusChain();
    while (next && next != m_editor && !((next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()))
        next = next->nextInFocusChain();
    if (next && next != m_editor)
        next->setFocus(Qt::TabFocusReason);
    else
        m_editor->clearFocus();
}

bool InputField::eventFilter(QObject* watched, QEvent* event)
{
    // Paste handling is active only while the editor has the focus, so a paste into another
    // control is not taken as an attachment. The event is not consumed and still reaches the
    // editor.
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_paste->setActive(event->type() == QEvent::FocusIn);
    if (watched != m_editor || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries only the keypad flag: it is the same plain Return.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (modifiers == Qt::NoModifier) {
            // Return alone never breaks the line, whether or not the draft can go.
            sendIfPossible();
        } else {
            // With any modifier it breaks the line, as Shift-Return does in every editor; the
            // text control itself would ignore some of them.
            m_editor->textCursor().insertText(QStringLiteral("\n"));
        }
        // Returning true keeps the key from the editor, which would otherwise insert a line break
        // of its own, even when nothing was sent.
        return true;
    }
    if (key->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        leaveEditor();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool InputField::event(QEvent* event)
{
    // Each time its window becomes the active one the composer takes the keyboard. The window
    // hands its activation down to the widgets it shows as WindowActivate; the change event of
    // that name reaches the window alone.
    if (event->type() == QEvent::WindowActivate && isVisible())
        m_editor->setFocus(Qt::ActiveWindowFocusReason);
    return QWidget::event(event);
}

void InputField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // The editor's background is a computed solid colour, not a palette role, so it has to be
        // mixed again from the new theme and window colours.
        QPalette editorPalette = m_editor->palette();
        editorPalette.setColor(QPalette::Base, fieldColour(Theme(palette()), palette()));
        m_editor->setPalette(editorPalette);
    }
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_editor->setFocus(Qt::ActiveWindowFocusReason);
    QWidget::changeEvent(event);
}

void InputField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The exchange runs before the window test, so the first showing counts even in an inactive
    // window; the later activation then brings the focus. Showing the composer again does not pull
    // the focus back from another control.
    if (!std::exchange(m_hasAppeared, true) && isActiveWindow())
        m_editor->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace vorlix
