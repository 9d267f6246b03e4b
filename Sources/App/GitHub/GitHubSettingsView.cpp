/*
 * Builds the GitHub settings page: an account section, present when the environment has a store,
 * and the commit identity fields. Nothing about the account is kept here beyond which face is on
 * show; refresh() reads the store again whenever one of its observed fields or the session
 * changes, and picks one of four stacked faces. refreshIdentity() does the same for the name and
 * email, which live in the user defaults and are written back on each edit. Showing the page
 * starts a load of the account and hiding it drops that load, while connecting, adding an
 * organization and disconnecting run as detached tasks.
 */
#include "App/GitHub/GitHubSettingsView.h"

#include "App/Kit/SettingsHeaderSection.h"
#include "App/State/GitHubAccountStore.h"
#include "ProjectProtocol/Repository/CommitIdentityPolicy.h"
#include "Base/Async/Detach.h"
#include "Service/Session/Session.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/Alert.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// A missing key and a stored empty string both come back empty, which the callers take to mean
// that the user has set no override.
std::string storedText(const UserDefaults& defaults, std::string_view key)
{
    return defaults.string(key).value_or(std::string());
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, Theme(parent->palette()).color(Theme::Role::SecondaryText));
    label->setPalette(secondary);
    return label;
}

} // namespace

// Widgets come first, then the observers, then one refresh of each kind to fill in the values,
// since the refresh methods use the widgets without checking them once a store exists.
GitHubSettingsView::GitHubSettingsView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_logger("app.vorlix.vorlix", "GitHubSettingsView")
{
    setObjectName(QStringLiteral("github-settings"));
    const Theme theme(palette());
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(Theme::wide);
    layout->addWidget(new SettingsHeaderSection(QStringLiteral("GitHub"), QStringLiteral("Manage your GitHub configuration."), QStringLiteral("github"),
        theme.color(Theme::Role::Accent), this));

    // Without a store the section's widgets are not created, which is why refresh() and
    // showEvent() return early and username() and organizations() test their labels. With a store,
    // the client has to be set too, as the code below dereferences it.
    if (m_environment.store) {
        auto* section = new QGroupBox(this);
        section->setObjectName(QStringLiteral("github-account"));
        m_accountSection = section;
        auto* sectionLayout = new QVBoxLayout(section);
        auto* header = new QHBoxLayout();
        header->addStretch(1);
        m_options = new QToolButton(section);
        m_options->setObjectName(QStringLiteral("github-options"));
        m_options->setAccessibleName(QStringLiteral("Options"));
        m_options->setToolTip(QStringLiteral("Options"));
        m_options->setText(QStringLiteral("Options"));
        // When the symbol is not available the button falls back to its text, so it doesn't end up
        // blank.
        if (hasSymbol(QStringLiteral("ellipsis.circle")))
            m_options->setIcon(symbolIcon(QStringLiteral("ellipsis.circle"), theme.color(Theme::Role::Text)));
        else
            m_options->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_options->setAutoRaise(true);
        m_options->setPopupMode(QToolButton::InstantPopup);
        m_options->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        // Left empty here and owned by the button; refreshMenu() fills it on each refresh.
        m_options->setMenu(new QMenu(m_options));
        header->addWidget(m_options);
        sectionLayout->addLayout(header);

        // The order in which the faces are added is a contract with refresh(), which selects them
        // by index: 0 account rows, 1 loading, 2 error, 3 connect. A face inserted in between
        // means renumbering there.
        m_faces = new QStackedWidget(section);
        auto* rows = new QWidget(m_faces);
        auto* form = new QFormLayout(rows);
        m_username = new QLabel(rows);
        m_username->setObjectName(QStringLiteral("github-username"));
        form->addRow(QStringLiteral("Username"), m_username);
        m_organizations = new QLabel(rows);
        m_organizations->setObjectName(QStringLiteral("github-organizations"));
        form->addRow(QStringLiteral("Organizations"), m_organizations);
        m_faces->addWidget(rows);

        auto* progress = new QProgressBar(m_faces);
        // An equal minimum and maximum of 0 makes the bar a busy indicator with no percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        m_faces->addWidget(progress);

        m_error = new QLabel(m_faces);
        m_error->setObjectName(QStringLiteral("github-error"));
        m_error->setWordWrap(true);
        QPalette red = m_error->palette();
        red.setColor(QPalette::WindowText, theme.color(Theme::Role::Warning));
        m_error->setPalette(red);
        m_faces->addWidget(m_error);

        auto* connectFace = new QWidget(m_faces);
        auto* connectLayout = new QVBoxLayout(connectFace);
        auto* prompt = new QLabel(QStringLiteral("Connect your GitHub account to allow Vorlix to import and contribute to your existing Xcode projects. "
                                                 "Vorlix can create feature branches, push commits, and open pull requests."),
            connectFace);
        prompt->setWordWrap(true);
        connectLayout->addWidget(prompt);
        auto* buttonRow = new QHBoxLayout();
        m_connectProgress = new QProgressBar(connectFace);
        m_connectProgress->setRange(0, 0);
        m_connectProgress->setTextVisible(false);
        m_connectProgress->setFixedWidth(32);
        buttonRow->addWidget(m_connectProgress);
        m_connect = new QPushButton(QStringLiteral("Connect GitHub"), connectFace);
        m_connect->setObjectName(QStringLiteral("connect-github"));
        m_connect->setDefault(true);
        connect(m_connect, &QPushButton::clicked, this, [this] { detach(m_environment.store->connect(*m_environment.client), m_logger); });
        buttonRow->addWidget(m_connect);
        buttonRow->addStretch(1);
        connectLayout->addLayout(buttonRow);
        m_faces->addWidget(connectFace);
        sectionLayout->addWidget(m_faces);
        layout->addWidget(section);

        // The observers ignore the value they are handed, because refresh() reads every field
        // again and so doesn't depend on which one changed.
        const auto changed = [this](std::uint64_t) { refresh(); };
        auto* store = m_environment.store;
        for (const auto* field : { &store->account.changes(), &store->isLoading.changes(), &store->isConnecting.changes(), &store->error.changes(),
                 &store->installError.changes() })
            m_watches.push_back(field->observe(changed));
        // The session decides both whether Connect is enabled and which email is offered when
        // there is no override, so both halves of the page are refreshed.
        m_watches.push_back(m_environment.client->sessionChanges().observe([this](VorlixClient::Session*) {
            refresh();
            refreshIdentity();
        }));
    }

    auto* identity = new QGroupBox(QStringLiteral("Commit Identity"), this);
    identity->setObjectName(QStringLiteral("commit-identity"));
    auto* identityLayout = new QVBoxLayout(identity);
    auto* fields = new QFormLayout();
    m_name = new QLineEdit(identity);
    m_name->setObjectName(QStringLiteral("commit-author-name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    fields->addRow(QStringLiteral("Name"), m_name);
    m_email = new QLineEdit(identity);
    m_email->setObjectName(QStringLiteral("commit-author-email"));
    m_email->setAccessibleName(QStringLiteral("Email"));
    fields->addRow(QStringLiteral("Email"), m_email);
    identityLayout->addLayout(fields);
    identityLayout->addWidget(secondaryLabel(QStringLiteral("Used as the author for commits Vorlix makes on your behalf."), identity));
    layout->addWidget(identity);
    layout->addStretch(1);

    // Stored exactly as typed; an emptied field shows the effective value again.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires for the user's typing but not for setText, so a default that
        // refreshIdentity() puts in the field is not saved as an override. Typing "Ann" stores
        // "Ann"; deleting it stores an empty string, and the refresh below then fills in the
        // preferred name.
        m_environment.defaults->set(CommitIdentityPolicy::authorNameOverrideKey, text.toStdString());
        refreshIdentity();
    });
    connect(m_email, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_environment.defaults->set(CommitIdentityPolicy::authorEmailOverrideKey, text.toStdString());
        refreshIdentity();
    });
    // Picks up changes to the overrides made outside these fields. An edit made here may arrive
    // this way as well, which does no harm because refreshIdentity() leaves a matching field
    // alone.
    for (const auto key : { CommitIdentityPolicy::authorNameOverrideKey, CommitIdentityPolicy::authorEmailOverrideKey })
        m_identityWatches.push_back(m_environment.defaults->observe(key, [this](const auto&) { refreshIdentity(); }));

    refresh();
    refreshIdentity();
}

// Ends the load and the open boxes while the members still exist; child widgets left to the
// QWidget destructor would go after them. A QPointer whose box has already been deleted is null,
// and deleting null does nothing.
GitHubSettingsView::~GitHubSettingsView()
{
    m_load.reset();
    delete m_confirmDisconnect.data();
    delete m_installAlert.data();
}

void GitHubSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_environment.store)
        return;
    // Captures the store and client by value of their pointers, not the view, so the task doesn't
    // reach into this widget; both objects have to outlive it. Assigning here also replaces the
    // handle of an earlier load.
    m_load = std::make_unique<TaskHandle>(this, [store = m_environment.store, client = m_environment.client](std::stop_token stop) {
        return store->load(*client, std::move(stop));
    });
}

// The load belongs to one showing of the page, and the next showEvent starts a new one.
void GitHubSettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_load.reset();
}

QString GitHubSettingsView::username() const
{
    return m_username ? m_username->text() : QString();
}

QString GitHubSettingsView::organizations() const
{
    return m_organizations ? m_organizations->text() : QString();
}

QString GitHubSettingsView::errorText() const
{
    // The label keeps its last message after another face takes over, so the face is checked
    // before the text is returned.
    return m_face == AccountFace::error ? m_error->text() : QString();
}

// Assembles the address from its parts, so the configured host is checked by QUrl. The empty host
// needs its own test, since a URL with a scheme and path alone can still count as valid. On
// nullopt, refreshMenu() leaves out the item that opens the page.
std::optional<QUrl> GitHubSettingsView::installationsPage() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromStdString(m_environment.gitHubWebHost));
    url.setPath(QStringLiteral("/settings/installations"));
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString GitHubSettingsView::shownAuthorName() const
{
    const std::string stored = storedText(*m_environment.defaults, CommitIdentityPolicy::authorNameOverrideKey);
    return QString::fromStdString(stored.empty() ? CommitIdentityPolicy::preferredAuthorName(*m_environment.defaults) : stored);
}

// An override wins; otherwise the policy chooses, given the session's email, or nothing when there
// is no client or no session.
QString GitHubSettingsView::shownAuthorEmail() const
{
    const std::string stored = storedText(*m_environment.defaults, CommitIdentityPolicy::authorEmailOverrideKey);
    if (!stored.empty())
        return QString::fromStdString(stored);
    std::optional<std::string> sessionEmail;
    if (auto* session = m_environment.client ? m_environment.client->session() : nullptr)
        sessionEmail = session->user().email;
    return QString::fromStdString(CommitIdentityPolicy::preferredAuthorEmail(sessionEmail, *m_environment.defaults));
}

void GitHubSettingsView::refreshIdentity()
{
    for (auto [field, text] : { std::pair { m_name, shownAuthorName() }, std::pair { m_email, shownAuthorEmail() } }) {
        // setText moves the cursor to the end and clears the undo history. While the user types in
        // the middle of a name, the stored text already equals the field's, so skipping the call
        // leaves the cursor where it is.
        if (field->text() != text)
            field->setText(text);
    }
}

// Chooses the face by precedence: a known account first, then loading, then an error, then the
// connect prompt. An account with isLoading true therefore still shows its rows, so a reload on
// showing the page doesn't make them flicker away.
void GitHubSettingsView::refresh()
{
    auto* store = m_environment.store;
    if (!store)
        return;
    const auto& account = store->account.value();
    m_options->setVisible(account.has_value());
    if (account) {
        m_face = AccountFace::account;
        m_username->setText(QStringLiteral("@") + QString::fromStdString(account->login));
        QStringList logins;
        for (const auto& installation : account->installations)
            logins << QString::fromStdString(installation.accountLogin);
        const Theme theme(palette());
        QPalette shade = m_organizations->palette();
        // Set on each pass, because the list can go from empty to filled and back: no
        // installations gives a dimmed "None", while logins "one" and "two" give "one, two" in the
        // normal text colour.
        shade.setColor(QPalette::WindowText, theme.color(logins.isEmpty() ? Theme::Role::SecondaryText : Theme::Role::Text));
        m_organizations->setPalette(shade);
        m_organizations->setText(logins.isEmpty() ? QStringLiteral("None") : logins.join(QStringLiteral(", ")));
        m_faces->setCurrentIndex(0);
    } else if (store->isLoading.value()) {
        m_face = AccountFace::loading;
        m_faces->setCurrentIndex(1);
    } else if (const auto error = store->errorDescription()) {
        m_face = AccountFace::error;
        m_error->setText(QStringLiteral("Error: ") + QString::fromStdString(*error));
        m_faces->setCurrentIndex(2);
    } else {
        m_face = AccountFace::connect;
        m_faces->setCurrentIndex(3);
    }
    // The connect controls are updated whichever face is on show, so they are right when theirs
    // comes up. Connecting needs a session and no attempt already under way.
    const bool connecting = store->isConnecting.value();
    m_connect->setText(connecting ? QStringLiteral("Waiting for browser…") : QStringLiteral("Connect GitHub"));
    m_connect->setAccessibleName(m_connect->text());
    m_connect->setEnabled(!connecting && m_environment.client->session() != nullptr);
    m_connectProgress->setVisible(connecting);
    refreshMenu();

    // Keeps the box in step with the store: it closes when the error is cleared elsewhere and
    // opens when one appears. The null test on m_installAlert stops the many other refreshes from
    // stacking a second box over the first.
    const auto install = store->installErrorDescription();
    if (!install && m_installAlert)
        m_installAlert->close();
    if (install && !m_installAlert) {
        m_installAlert = openInstallErrorAlert(this, store, *install);
    }
}

// Works from its arguments alone, without touching the view's members. The caller keeps the
// returned box in a QPointer, since it deletes itself on closing.
QMessageBox* GitHubSettingsView::openInstallErrorAlert(QWidget* parent, GitHubAccountStore* store, const std::string& description)
{
    auto* box = makeAlert(parent,
        AlertContent { .objectName = QStringLiteral("add-organization-failed"),
            .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("Couldn't Add Organization"),
            .text = QStringLiteral("Couldn't Add Organization"),
            .informativeText = QString::fromStdString(description),
            .buttons = { { QStringLiteral("OK"), QMessageBox::AcceptRole } },
            .escapeButton = 0,
            .modality = Qt::WindowModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose })
                    .box;
    // Runs however the box is closed, by its button or by Escape. Were the error left in the
    // store, the next refresh() would open the box again. The parent as context drops the
    // connection if it is destroyed first; the store must live at least as long.
    QObject::connect(box, &QMessageBox::finished, parent, [store] { store->installError.set(nullptr); });
    box->open();
    return box;
}

void GitHubSettingsView::refreshMenu()
{
    QMenu* menu = m_options->menu();
    // Clearing deletes the actions the menu owns, and their connections with them, so repeated
    // refreshes don't pile up handlers that would run twice on one click.
    menu->clear();
    QAction* add = menu->addAction(QStringLiteral("Add Organization…"));
    add->setObjectName(QStringLiteral("add-organization"));
    add->setEnabled(!m_environment.store->isConnecting.value());
    connect(add, &QAction::triggered, this, [this] { detach(m_environment.store->installApp(*m_environment.client), m_logger); });
    if (const auto page = installationsPage()) {
        QAction* open = menu->addAction(QStringLiteral("Open GitHub…"));
        open->setObjectName(QStringLiteral("open-github"));
        // The URL is copied into the handler because the optional it comes from ends with this
        // block. A supplied openURL takes the place of the desktop's own handling.
        connect(open, &QAction::triggered, this, [this, url = *page] {
            if (m_environment.openURL)
                m_environment.openURL(url);
            else
                QDesktopServices::openUrl(url);
        });
    }
    QAction* disconnectAction = menu->addAction(QStringLiteral("Disconnect Account…"));
    disconnectAction->setObjectName(QStringLiteral("disconnect-account"));
    connect(disconnectAction, &QAction::triggered, this, [this] { confirmDisconnect(); });
}

// Asks before disconnecting, with one box at a time. The QPointer turns null once the closed box
// is deleted, which lets the question be asked again.
void GitHubSettingsView::confirmDisconnect()
{
    if (m_confirmDisconnect)
        return;
    const auto alert = makeAlert(this,
        AlertContent { .objectName = QStringLiteral("disconnect-github"),
            .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("Disconnect GitHub Account?"),
            .text = QStringLiteral("Disconnect GitHub Account?"),
            .informativeText = QStringLiteral("You will no longer be able to access projects imported from GitHub."),
            .buttons = { { QStringLiteral("Cancel"), QMessageBox::RejectRole }, { QStringLiteral("Disconnect"), QMessageBox::DestructiveRole } },
            .escapeButton = 0,
            .modality = Qt::WindowModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose });
    auto* box = alert.box;
    // Index 1 is Disconnect in the list above, and escapeButton 0 is Cancel; reordering the
    // buttons means changing both.
    QAbstractButton* disconnectButton = alert.buttons[1];
    // finished also arrives for Cancel and Escape, so the clicked button decides. The box is the
    // sender and still exists while this runs, which makes the raw pointer usable here.
    connect(box, &QMessageBox::finished, this, [this, box, disconnectButton] {
        if (box->clickedButton() == disconnectButton)
            detach(m_environment.store->disconnect(*m_environment.client), m_logger);
    });
    m_confirmDisconnect = box;
    box->open();
}

} // namespace vorlix
