#include "App/Settings/AppSettingsView.h"

#include "App/GitHub/GitHubSettingsView.h"
#include "App/Kit/SettingsKeys.h"
#include "App/Kit/SettingsPane.h"
#include "App/Settings/AccountSettingsView.h"
#include "App/Settings/AppPreviewSettingsView.h"
#include "App/Settings/DeleteAccountConfirmationView.h"
#include "App/Settings/Extensions/ExtensionsSettingsView.h"
#include "App/Settings/IntelligenceSettingsView.h"
#include "App/Settings/InterfaceSettingsView.h"
#include "App/Settings/RemoteSettingsPublicView.h"
#include "App/Settings/VignettesSettingsView.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Service/Session/Session.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/Alert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>

#include <chrono>

namespace vorlix {

namespace {

constexpr int tabRole = Qt::UserRole + 1;
constexpr int sidebarWidth = 165;

QListWidgetItem* tabItem(AppSettingsTab tab, const Theme& theme)
{
    auto* item = new QListWidgetItem(AppSettingsTabs::title(tab));
    item->setData(tabRole, int(tab));
    // Every row carries its icon, so that the titles line up; the selected row's is drawn in the
    // highlight's text colour (symbolIcon).
    item->setIcon(symbolIcon(AppSettingsTabs::icon(tab), theme.color(Theme::Role::Accent)));
    return item;
}

} // namespace

AppSettingsView::AppSettingsView(Environment environment, QWidget* parent)
    : QMainWindow(parent)
    , m_environment(std::move(environment))
    , m_isVignettesVisible(settingValue<SettingsKeys::ShowVignettesSettings>(*m_environment.defaults))
    , m_logger("app.vorlix.vorlix", "AppSettingsView")
{
    setObjectName(QStringLiteral("settings-window"));
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(700, 450);
    resize(700, 450);

    auto* toolbar = addToolBar(QStringLiteral("Navigation"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->toggleViewAction()->setVisible(false);
    const Theme theme(palette());
    // The pair of history buttons, drawn as their symbols with the titles as their names.
    const auto historyButton = [&](const char* name, const QString& title, const QString& symbol, Qt::Key key) {
        auto* button = new QToolButton(toolbar);
        button->setObjectName(QLatin1String(name));
        button->setText(title);
        button->setAccessibleName(title);
        button->setToolTip(title);
        button->setIcon(symbolIcon(symbol, theme.color(Theme::Role::Text)));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setShortcut(QKeySequence(Qt::ALT | key));
        return button;
    };
    m_back = historyButton("settings-back", QStringLiteral("Navigate Back"), QStringLiteral("chevron.left"), Qt::Key_Left);
    m_forward = historyButton("settings-forward", QStringLiteral("Navigate Forward"), QStringLiteral("chevron.right"), Qt::Key_Right);
    toolbar->addWidget(m_back);
    toolbar->addWidget(m_forward);
    connect(m_back, &QToolButton::clicked, this, [this] {
        m_environment.navigationState->goBack();
        refresh();
    });
    connect(m_forward, &QToolButton::clicked, this, [this] {
        m_environment.navigationState->goForward();
        refresh();
    });

    auto* content = new QWidget(this);
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    m_sidebar = new QListWidget(content);
    m_sidebar->setObjectName(QStringLiteral("settings-sidebar"));
    m_sidebar->setAccessibleName(QStringLiteral("Settings"));
    m_sidebar->setFixedWidth(sidebarWidth);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    columns->addWidget(m_sidebar);
    auto* detail = new QWidget(content);
    auto* detailLayout = new QVBoxLayout(detail);
    m_title = new QLabel(detail);
    m_title->setObjectName(QStringLiteral("settings-title"));
    m_title->setFont(theme.font(Theme::TypeSize::Title));
    detailLayout->addWidget(m_title);
    m_detail = new QScrollArea(detail);
    m_detail->setWidgetResizable(true);
    m_detail->setFrameShape(QFrame::NoFrame);
    detailLayout->addWidget(m_detail, 1);
    columns->addWidget(detail, 1);
    setCentralWidget(content);

    connect(m_sidebar, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item || !item->data(tabRole).isValid())
            return;
        m_environment.navigationState->setSelection(AppSettingsTab(item->data(tabRole).toInt()));
        refresh();
    });
    m_sessionWatch = m_environment.client->sessionChanges().observe([this](VorlixClient::Session*) { rebuildSidebar(); });
    rebuildSidebar();
    refresh();
}

AppSettingsView::~AppSettingsView() = default;

QString AppSettingsView::detailTitle() const
{
    return m_title->text();
}

void AppSettingsView::rebuildSidebar()
{
    const QSignalBlocker quiet(m_sidebar);
    m_sidebar->clear();
    const Theme theme(palette());
    const bool signedIn = m_environment.client->session() != nullptr;
    for (AppSettingsTab tab : AppSettingsTabs::sidebarRows()) {
        auto* item = tabItem(tab, theme);
        if (AppSettingsTabs::needsSession(tab) && !signedIn)
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        m_sidebar->addItem(item);
    }
    if (m_isVignettesVisible) {
        auto* header = new QListWidgetItem(QStringLiteral("Internal Only"));
        header->setFlags(Qt::NoItemFlags);
        QFont small = header->font();
        small.setBold(true);
        header->setFont(small);
        m_sidebar->addItem(header);
        m_sidebar->addItem(tabItem(AppSettingsTab::vignettes, theme));
    }
    const AppSettingsTab current = currentTab();
    for (int row = 0; row < m_sidebar->count(); ++row) {
        if (m_sidebar->item(row)->data(tabRole) == QVariant(int(current)))
            m_sidebar->setCurrentRow(row);
    }
}

void AppSettingsView::refresh()
{
    const AppSettingsTab tab = currentTab();
    {
        const QSignalBlocker quiet(m_sidebar);
        m_sidebar->setCurrentRow(-1);
        for (int row = 0; row < m_sidebar->count(); ++row) {
            if (m_sidebar->item(row)->data(tabRole) == QVariant(int(tab)))
                m_sidebar->setCurrentRow(row);
        }
    }
    m_back->setEnabled(m_environment.navigationState->canGoBack());
    m_forward->setEnabled(m_environment.navigationState->canGoForward());
    m_title->setText(AppSettingsTabs::title(tab));
    // Every entry of the history, a repeat included, shows a fresh pane.
    std::unique_ptr<QWidget> pane = makePane(tab);
    m_pane = pane.get();
    m_paneTab = tab;
    if (tab == AppSettingsTab::account)
        m_pane->setEnabled(!m_isSigningOut);
    m_detail->setWidget(pane.release());
}

std::unique_ptr<QWidget> AppSettingsView::makePane(AppSettingsTab tab)
{
    if (m_environment.makePane) {
        if (auto pane = m_environment.makePane(tab))
            return pane;
    }
    VorlixClient& client = *m_environment.client;
    switch (tab) {
    case AppSettingsTab::account:
        return std::make_unique<AccountSettingsView>(client, AccountSettingsView::Requests { [this] { showSignOutAlert(); }, [this] { showDeletion(); } });
    case AppSettingsTab::developerAccount:
        return std::make_unique<DeveloperAccountSettingsView>(client,
            DeveloperAccountSettingsView::Environment { m_environment.deployState, m_environment.openWindow, m_environment.openURL });
    case AppSettingsTab::gitHub:
        return std::make_unique<GitHubSettingsView>(
            GitHubSettingsView::Environment { &client, m_environment.gitHubAccountStore, m_environment.defaults, m_environment.openURL });
    case AppSettingsTab::interface: return std::make_unique<InterfaceSettingsView>(*m_environment.appStateManager);
    case AppSettingsTab::transcripts: return std::make_unique<TranscriptSyncingSettingsView>(m_environment.defaults);
    case AppSettingsTab::remote: return std::make_unique<RemoteSettingsPublicView>(client, m_environment.defaults);
    case AppSettingsTab::intelligence: return std::make_unique<IntelligenceSettingsView>(client, m_environment.defaults);
    case AppSettingsTab::extensions:
        return std::make_unique<ExtensionsSettingsView>(ExtensionsSettingsView::Environment { &client, nullptr, nullptr, m_environment.openURL });
    case AppSettingsTab::appPreview:
        return std::make_unique<AppPreviewSettingsView>(AppPreviewSettingsView::Environment { m_environment.appStateManager, m_environment.defaults,
            m_environment.dismissProjectWindow, m_environment.openProjectWindow, m_environment.eraseAllDevices, m_environment.simulatorSetup });
    case AppSettingsTab::vignettes: return std::make_unique<VignettesSettingsView>(m_environment.defaults);
    }
    return nullptr;
}

void AppSettingsView::showSignOutAlert()
{
    if (m_signOutAlert)
        return;
    const auto made = makeAlert(this,
        AlertContent { .objectName = QStringLiteral("sign-out-confirmation"),
            .icon = QMessageBox::Question,
            .windowTitle = QStringLiteral("Sign Out"),
            .text = QStringLiteral("Are you sure you want to sign out?"),
            .buttons = { { QStringLiteral("Sign Out"), QMessageBox::DestructiveRole }, { QStringLiteral("Cancel"), QMessageBox::RejectRole } },
            .modality = Qt::WindowModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose });
    auto* alert = made.box;
    auto* signOutButton = made.buttons[0];
    connect(alert, &QMessageBox::buttonClicked, this, [this, signOutButton](QAbstractButton* button) {
        if (button == signOutButton)
            signOut();
    });
    m_signOutAlert = alert;
    alert->open();
}

void AppSettingsView::signOut()
{
    VorlixClient::Session* session = m_environment.client->session();
    if (!session)
        return;
    m_isSigningOut = true;
    if (m_pane && m_paneTab == AppSettingsTab::account)
        m_pane->setEnabled(false);
    // Taken before the session ends: the server goes with it.
    std::function<Task<>()> serverReset = m_environment.serverSignOutReset ? m_environment.serverSignOutReset() : nullptr;
    detach(finishSignOut(QPointer<AppSettingsView>(this), session, std::move(serverReset), m_environment.openWindow, m_environment.dismissWindow),
        m_logger);
}

Task<> AppSettingsView::finishSignOut(QPointer<AppSettingsView> self, VorlixClient::Session* session, std::function<Task<>()> serverReset,
    std::function<void(std::string_view)> openWindow, std::function<void()> dismissWindow)
{
    session->signOut();
    if (dismissWindow)
        dismissWindow();
    if (openWindow)
        openWindow("home-window");
    if (serverReset)
        co_await serverReset();
    if (self) {
        self->m_isSigningOut = false;
        if (self->m_pane && self->m_paneTab == AppSettingsTab::account)
            self->m_pane->setEnabled(true);
    }
}

void AppSettingsView::showDeletion()
{
    const VorlixClient::Session* session = m_environment.client->session();
    // Without an address there is nothing to confirm against, so no sheet.
    if (!session || m_deletionSheet)
        return;
    auto confirm = [self = QPointer<AppSettingsView>(this), client = QPointer<VorlixClient>(m_environment.client), environment = m_environment] {
        return deleteAccount(self, client, environment);
    };
    auto* sheet = new DeleteAccountConfirmationView(session->user().email, std::move(confirm), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_deletionSheet = sheet;
    sheet->open();
}

Task<> AppSettingsView::deleteAccount(QPointer<AppSettingsView> self, QPointer<VorlixClient> client, Environment environment)
{
    VorlixClient::Session* session = client ? client->session() : nullptr;
    if (!session)
        co_return;
    // The deletion signs out, and the project server goes with the session: its reset is
    // taken first so that it still runs afterwards.
    std::function<Task<>()> serverReset = environment.serverSignOutReset ? environment.serverSignOutReset() : nullptr;
    co_await session->deleteAccount();
    if (self && self->m_deletionSheet)
        self->m_deletionSheet->accept();
    if (serverReset)
        co_await serverReset();
    try {
        co_await sleep(std::chrono::milliseconds(100));
    } catch (...) {
        if (!isCancellation(std::current_exception()))
            throw;
    }
    if (environment.dismissWindow)
        environment.dismissWindow();
    if (environment.openWindow)
        environment.openWindow("home-window");
}

} // namespace vorlix
