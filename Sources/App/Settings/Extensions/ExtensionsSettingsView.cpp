/*
 * Lists the installed MCP servers as rows and keeps them in step with the service. The first show
 * starts loadServers(); its coroutine runLoad() replaces m_servers and calls render(), which
 * reconciles the row widgets with the new list. Row menus and the registry browser call back into
 * the view, and a row operation that succeeds ends in another load instead of an edit of the list.
 * Failures of loads and row operations, and messages from the browser, meet in present(), which
 * closes the old alert before it opens a new one. Code that resumes later holds the view through a
 * QPointer and tests it before use.
 */
#include "App/Settings/Extensions/ExtensionsSettingsView.h"

#include "App/Kit/SettingsPane.h"
#include "App/Settings/Extensions/ExtensionErrorText.h"
#include "App/Settings/Extensions/ExtensionsWidgets.h"
#include "App/Settings/Extensions/MCPIconView.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Service/MCP/MCPIconLoader.h"
#include "Service/MCP/MCPOAuthClient.h"
#include "Service/Session/Session.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/Alert.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vorlix {

namespace {

const Logger& paneLogger()
{
    // Built on the first call and kept until the process ends, so the reference outlives every
    // view and can be handed to detached work.
    static const Logger instance("app.vorlix.vorlix", "ExtensionsSettingsView");
    return instance;
}

} // namespace

// The argument is moved into m_server first, so the body reads m_server: by then `server` has been
// moved from.
InstalledExtensionRow::InstalledExtensionRow(MCPServer server, bool canReauthenticate, std::function<void()> onReauthenticate,
    std::function<void()> onRemove, MCPIconLoader& icons, QWidget* parent)
    : QWidget(parent)
    , m_server(std::move(server))
{
    setObjectName(QString::fromStdString("installed-" + m_server.id));
    const Theme theme(palette());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, Theme::tight, 0, Theme::tight);
    layout->setSpacing(Theme::standard);
    m_icon = new MCPIconView(m_server.userMCPServer(), 32, icons, this);
    layout->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_name = new QLabel(QString::fromStdString(m_server.displayName), this);
    // This label is not made by secondaryPlainLabel(), so it sets plain text itself; QLabel's
    // default would render a name that contains tags as rich text.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_name);
    // The text follows from the auth kind alone: none gives "Installed", any other kind "Signed
    // in".
    m_status = secondaryPlainLabel(
        m_server.authKind == MCPServer::AuthKind::none ? QStringLiteral("Installed") : QStringLiteral("Signed in"), this);
    m_status->setFont(theme.font(Theme::TypeSize::Callout));
    texts->addWidget(m_status);
    layout->addLayout(texts);
    layout->addStretch(1);

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("extension-menu"));
    m_menuButton->setAccessibleName(QStringLiteral("More"));
    m_menuButton->setIcon(symbolIcon(QStringLiteral("ellipsis"), theme.color(Theme::Role::Text)));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFixedWidth(28);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    // A button with a menu draws a small arrow by default; it is hidden here so that the ellipsis
    // stands alone in the 28 pixels.
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // setMenu() does not take ownership, so the button is made the menu's parent and deletes it.
    auto* menu = new QMenu(m_menuButton);
    if (canReauthenticate) {
        QAction* again = menu->addAction(
            symbolIcon(QStringLiteral("person.crop.circle"), theme.color(Theme::Role::Text)), QStringLiteral("Reauthenticate"));
        // With the row as context object, the connection ends when the row is destroyed. The
        // lambda keeps its own copy of the callback.
        connect(again, &QAction::triggered, this, [onReauthenticate] { onReauthenticate(); });
    }
    QAction* remove = menu->addAction(symbolIcon(QStringLiteral("trash"), QColor(0xff, 0x3b, 0x30)), QStringLiteral("Remove"));
    connect(remove, &QAction::triggered, this, [onRemove] { onRemove(); });
    m_menuButton->setMenu(menu);
    layout->addWidget(m_menuButton);
}

// Reads the actions back from the button's menu. "Reauthenticate" is added first when it is
// offered, so "Remove" is at index 1 with it and at index 0 without it.
QList<QAction*> InstalledExtensionRow::menuActions() const
{
    return m_menuButton->menu()->actions();
}

ExtensionsSettingsView::ExtensionsSettingsView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
{
    // Must come before any row is made, because makeRow() dereferences this pointer. The registry
    // browser gets the same completed environment.
    if (!m_environment.icons)
        m_environment.icons = &MCPIconLoader::shared();
    setObjectName(QStringLiteral("extensions-settings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* pane = new SettingsPane(QStringLiteral("Extensions"), QStringLiteral("Install and configure MCP servers used by agents."),
        QStringLiteral("shippingbox"), SettingsTint::purple(), this);
    outer->addWidget(pane);

    m_installed = new QGroupBox(QStringLiteral("Installed"), pane);
    m_installed->setObjectName(QStringLiteral("installed-section"));
    m_rowsLayout = new QVBoxLayout(m_installed);
    m_loadingRow = new QWidget(m_installed);
    auto* loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_loadingRow);
    // An equal minimum and maximum of 0 turn the bar into a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(32, 8);
    loading->addWidget(spinner);
    loading->addWidget(secondaryPlainLabel(QString::fromUtf8("Loading…"), m_loadingRow));
    loading->addStretch(1);
    // The order of the layout matters: loading row, empty label, then the button row. render()
    // finds the place for server rows from the index of m_emptyLabel.
    m_rowsLayout->addWidget(m_loadingRow);
    m_emptyLabel = secondaryPlainLabel(QStringLiteral("No extensions installed yet."), m_installed);
    m_rowsLayout->addWidget(m_emptyLabel);
    m_addButton = new QPushButton(QStringLiteral("Add MCP Server"), m_installed);
    m_addButton->setObjectName(QStringLiteral("add-mcp-server"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_addButton);
    buttonRow->addStretch(1);
    m_rowsLayout->addLayout(buttonRow);
    pane->paneLayout()->addWidget(m_installed);
    pane->finish();
    connect(m_addButton, &QPushButton::clicked, this, [this] { showBrowser(); });
    // m_isLoading starts as true and m_servers empty, so this first call shows the loading row
    // before any load has begun.
    render();
}

ExtensionsSettingsView::~ExtensionsSettingsView() = default;

void ExtensionsSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show loads. Hiding the pane and showing it again keeps the list; later loads
    // come from the row actions, the browser or a direct call of loadServers().
    if (!m_didAppear) {
        m_didAppear = true;
        loadServers();
    }
}

// Matches old rows to servers by equality of the whole MCPServer, not by id, so a server with any
// compared field changed gets a new row. With rows A, B, C and servers A, C, D, the rows A and C
// are reused, D is made and B goes.
void ExtensionsSettingsView::render()
{
    // A row whose server is unchanged stays as it is: its menu may be open while a reload lands.
    std::vector<InstalledExtensionRow*> previous = std::move(m_rows);
    // A vector that was moved from is valid but has unspecified contents, so it is cleared before
    // rows are added.
    m_rows.clear();
    // With servers already listed, both status rows stay hidden, so a reload happens behind the
    // existing rows.
    m_loadingRow->setVisible(m_isLoading && m_servers.empty());
    m_emptyLabel->setVisible(!m_isLoading && m_servers.empty());
    // The rows go between the status rows and the button.
    int at = m_rowsLayout->indexOf(m_emptyLabel) + 1;
    for (const MCPServer& server : m_servers) {
        const auto kept
            = std::find_if(previous.begin(), previous.end(), [&](InstalledExtensionRow* row) { return row && row->server() == server; });
        InstalledExtensionRow* row = nullptr;
        if (kept != previous.end()) {
            // Claiming a row also nulls its slot in `previous`. An equal duplicate in m_servers
            // then cannot take the same widget, and the last loop does not delete it.
            row = *kept;
            *kept = nullptr;
            // Rows not yet placed sit at `at` or after it, so taking one out moves no placed row.
            // With A, B, C at 2, 3, 4 and servers C, A: C is put at 2, A at 3, and B is left at 4.
            m_rowsLayout->removeWidget(row);
        } else {
            row = makeRow(server);
        }
        m_rowsLayout->insertWidget(at++, row);
        m_rows.push_back(row);
    }
    for (InstalledExtensionRow* gone : previous) {
        if (gone) {
            // Hiding takes the row off the screen at once, while deletion waits for the event
            // loop, since a handler of the row or its menu may still be on the call stack.
            gone->hide();
            gone->deleteLater();
        }
    }
}

// The callbacks hold a copy of the server, because m_servers can be replaced while the row is
// alive. The row is a child of m_installed, which owns it.
InstalledExtensionRow* ExtensionsSettingsView::makeRow(const MCPServer& server)
{
    return new InstalledExtensionRow(
        server, server.authKind == MCPServer::AuthKind::oauth,
        [self = QPointer<ExtensionsSettingsView>(this), server] {
            if (self)
                self->reauthenticate(server);
        },
        [self = QPointer<ExtensionsSettingsView>(this), server] {
            if (self)
                self->remove(server);
        },
        *m_environment.icons, m_installed);
}

// Runs at the start of each loadServers(), so handles of ended loads do not pile up. Loads still
// running keep theirs.
void ExtensionsSettingsView::pruneLoads()
{
    m_loads.remove_if([](const TaskHandle& load) { return load.isFinished(); });
}

void ExtensionsSettingsView::loadServers()
{
    pruneLoads();
    VorlixClient::Session* session = this->session();
    // Without a session the list stays as it was and just the loading state ends; otherwise the
    // initial loading row would remain.
    if (!session) {
        m_isLoading = false;
        render();
        return;
    }
    m_isLoading = true;
    // The loading state is visible only while the list is empty, so with servers present there is
    // nothing to redraw yet.
    if (m_servers.empty())
        render();
    // Loads are not serialised: each one that ends replaces the list.
    m_loads.emplace_back(
        this, [self = QPointer<ExtensionsSettingsView>(this), session](std::stop_token stop) { return runLoad(self, session, stop); });
}

// Static, with `self` as a parameter: the guarded pointer is copied into the coroutine frame,
// where a member coroutine would keep a bare `this`. Of `servers` and `failure`, one is set when
// the try block is left normally or by an error that is not a cancellation.
Task<> ExtensionsSettingsView::runLoad(QPointer<ExtensionsSettingsView> self, VorlixClient::Session* session, std::stop_token stop)
{
    std::optional<std::vector<MCPServer>> servers;
    std::optional<std::string> failure;
    try {
        servers = co_await session->mcpServers(stop);
    } catch (...) {
        const auto error = std::current_exception();
        // Cancellation is passed on instead of reported: no alert appears, and m_isLoading and the
        // rows stay as they are.
        if (isCancellation(error))
            throw;
        failure = extensionErrorText(error);
    }
    if (!self)
        co_return;
    // After a failure `servers` is empty and the previous list is kept, so the alert appears over
    // the rows already known.
    if (servers)
        self->m_servers = std::move(*servers);
    if (failure)
        self->present(std::move(*failure));
    self->m_isLoading = false;
    self->render();
}

// Null when there is no client or the client has no session; callers test for it.
VorlixClient::Session* ExtensionsSettingsView::session() const
{
    return m_environment.client ? m_environment.client->session() : nullptr;
}

void ExtensionsSettingsView::reauthenticate(const MCPServer& server)
{
    if (VorlixClient::Session* current = session())
        startRowOperation(signInAgain(current, server.id));
}

void ExtensionsSettingsView::remove(const MCPServer& server)
{
    // Asked without a confirmation; the row goes when the reloaded list comes.
    if (VorlixClient::Session* current = session())
        startRowOperation(current->removeMCPServer(server.id));
}

// The id is taken by value because the coroutine can outlive the server it came from. The second
// step needs the URL from the first, so an exception in the first skips it; either one reaches
// finishRowOperation() through the awaited task.
Task<> ExtensionsSettingsView::signInAgain(VorlixClient::Session* session, std::string id)
{
    const QUrl authorizationURL = co_await session->reauthorizeMCPServer(std::move(id));
    co_await MCPOAuthClient::authorize(authorizationURL);
}

// The view keeps no handle to a row operation, unlike a load, so finishRowOperation() has to cope
// with the view being gone.
void ExtensionsSettingsView::startRowOperation(Task<> operation)
{
    detach(finishRowOperation(QPointer<ExtensionsSettingsView>(this), std::move(operation)), paneLogger());
}

// Nothing is disabled meanwhile: other actions may start and end in any order.
Task<> ExtensionsSettingsView::finishRowOperation(QPointer<ExtensionsSettingsView> self, Task<> operation)
{
    const ExtensionStepOutcome outcome = co_await outcomeOf(std::move(operation));
    if (!self)
        co_return;
    // Success and failure are tested separately: an outcome with neither leaves the list and the
    // alert untouched.
    if (outcome.succeeded)
        self->loadServers();
    if (outcome.failure)
        self->present(*outcome.failure);
}

void ExtensionsSettingsView::present(std::string message)
{
    // A new error takes the place of one still shown.
    if (m_alert)
        m_alert->close();
    // Stored after the old alert was told to close, so a `finished` signal sent during that close
    // clears the old error and not this one.
    m_pendingError = PresentedError { UUID::random(), std::move(message) };
    auto* alert = makeAlert(this,
        AlertContent { .objectName = QStringLiteral("extensions-error"),
            .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("Could not connect"),
            .text = QString::fromStdString(m_pendingError->message),
            .textFormat = AlertContent::TextFormat::plain,
            .buttons = { { QStringLiteral("OK"), QMessageBox::AcceptRole } },
            .modality = Qt::WindowModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose })
                      .box;
    const UUID id = m_pendingError->id;
    connect(alert, &QMessageBox::finished, this, [this, id] {
        // The id ties the handler to its own error. If the alert of error 1 finishes once error 2
        // is stored, the ids differ and error 2 stays pending.
        if (m_pendingError && m_pendingError->id == id)
            m_pendingError.reset();
    });
    m_alert = alert;
    // open() returns at once, so the coroutine or callback that reported the error runs on without
    // a nested event loop.
    alert->open();
}

void ExtensionsSettingsView::showBrowser()
{
    // One browser at a time. The sheet deletes itself on close, which nulls the QPointer m_browser
    // and lets the next call open a new one.
    if (m_browser)
        return;
    // A snapshot of the slugs installed at this moment; the sheet owns the set, and a later reload
    // does not change it.
    std::set<std::string> slugs;
    for (const MCPServer& server : m_servers)
        slugs.insert(server.slug);
    auto* sheet = new BrowseRegistrySheet(
        std::move(slugs),
        [self = QPointer<ExtensionsSettingsView>(this)] {
            if (self)
                self->loadServers();
        },
        [self = QPointer<ExtensionsSettingsView>(this)](std::string message) {
            if (self)
                self->present(std::move(message));
        },
        m_environment, this);
    sheet->setMinimumSize(560, 370);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_browser = sheet;
    sheet->open();
}

} // namespace vorlix
