#include "App/Deploy/AppStoreAccountView.h"

#include "App/Deploy/ASCAuthWindow.h"
#include "App/Deploy/AppStoreConnectSite.h"
#include "App/Deploy/DeployState.h"
#include "App/Deploy/DeployViewParts.h"
#include "Base/Async/Detach.h"
#include "Service/Analytics/Analytics.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "UIShared/Controls/StandardButtons.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Views/Alert.h"

#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlix {

namespace AnalyticsFeatures {
const AnalyticsFeature& appStoreDeployment()
{
    static const AnalyticsFeature feature("App Store Deployment");
    return feature;
}
} // namespace AnalyticsFeatures

namespace {

constexpr int symbolSize = 16;

QProgressBar* spinner(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setAccessibleName(QStringLiteral("Loading"));
    return bar;
}

// Two buttons at either end of one row.
QHBoxLayout* buttonRow(QPushButton* leading, QPushButton* trailing)
{
    auto* row = new QHBoxLayout;
    row->addWidget(leading);
    row->addStretch(1);
    row->addWidget(trailing);
    return row;
}

QPushButton* rowButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    return button;
}

} // namespace

AppStoreAccountView::AppStoreAccountView(Environment environment, std::optional<QString> title, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("app-store-account"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    if (title) {
        m_title = DeployViewParts::headline(*title, this);
        m_title->setObjectName(QStringLiteral("app-store-account-title"));
        header->addWidget(m_title);
    }
    header->addStretch(1);
    m_options = new QToolButton(this);
    m_options->setObjectName(QStringLiteral("app-store-account-options"));
    m_options->setAccessibleName(QStringLiteral("Options"));
    m_options->setToolTip(QStringLiteral("Options"));
    m_options->setIcon(symbolIcon(QStringLiteral("ellipsis.circle"), Theme::current().color(Theme::Role::Text)));
    m_options->setAutoRaise(true);
    m_options->setPopupMode(QToolButton::InstantPopup);
    m_options->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(m_options);
    const QUrl site = AppStoreConnectSite::base();
    if (site.isValid() && !site.host().isEmpty()) {
        menu->addAction(QStringLiteral("Open App Store Connect…"), this, [this, site] {
            if (m_environment.openURL)
                m_environment.openURL(site);
        });
    }
    m_disconnectAction = menu->addAction(QStringLiteral("Disconnect Account…"), this, [this] { confirmDisconnect(); });
    m_options->setMenu(menu);
    header->addWidget(m_options);
    layout->addLayout(header);

    auto* section = new QGroupBox(this);
    auto* sectionLayout = new QVBoxLayout(section);
    m_rows = new QWidget(section);
    m_rows->setObjectName(QStringLiteral("app-store-account-rows"));
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->addWidget(m_rows);
    layout->addWidget(section);

    m_stateWatch = m_environment.deployState->changes().observe([this](const auto&) { refresh(); });
    refresh();
}

AppStoreAccountView::~AppStoreAccountView() = default;

void AppStoreAccountView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_appearance)
        return;
    // Bound to the section: leaving it stops the wait, not a load someone else shares.
    if (m_environment.deployState->appStoreAccount() || !m_environment.session)
        return;
    m_appearance
        = std::make_unique<TaskHandle>(this, [state = m_environment.deployState, session = m_environment.session](std::stop_token stop) {
              return state->loadAppStoreAccount(session, std::move(stop));
          });
}

void AppStoreAccountView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_appearance.reset();
}

void AppStoreAccountView::refresh()
{
    const DeployState& state = *m_environment.deployState;
    if (state.appStoreAccount())
        m_shown = Shown::connected;
    else if (const auto& phase = state.automatedSetupPhase())
        m_shown = phase->isSettingUp() ? Shown::settingUp : Shown::setupFailed;
    else if (state.isLoadingAppStoreAccount())
        m_shown = Shown::loading;
    else if (state.appStoreAccountError())
        m_shown = Shown::loadFailed;
    else
        m_shown = Shown::notConnected;
    m_options->setVisible(m_shown == Shown::connected);
    m_disconnectAction->setEnabled(!m_isDeleting);
    buildRows();
}

void AppStoreAccountView::buildRows()
{
    // Not deleted at once: the click that changed the state may come from a button of them.
    if (QWidget* old = m_currentRows.data()) {
        old->hide();
        old->deleteLater();
    }
    const DeployState& state = *m_environment.deployState;
    auto* rows = new QWidget(m_rows);
    m_currentRows = rows;
    m_rowsLayout->addWidget(rows);
    switch (m_shown) {
    case Shown::connected: {
        const AppStoreAccount& account = *state.appStoreAccount();
        auto* form = new QFormLayout(rows);
        form->setContentsMargins(0, 0, 0, 0);
        auto* nameLabel = new QLabel(QStringLiteral("Name"), rows);
        auto* name = DeployViewParts::text(QString::fromStdString(account.firstName + " " + account.lastName), Theme::Role::Text, rows);
        name->setObjectName(QStringLiteral("account-name"));
        form->addRow(nameLabel, name);
        auto* usernameLabel = new QLabel(QStringLiteral("Username"), rows);
        auto* username = DeployViewParts::text(QString::fromStdString(account.username), Theme::Role::Text, rows);
        username->setObjectName(QStringLiteral("account-username"));
        form->addRow(usernameLabel, username);
        break;
    }
    case Shown::settingUp: {
        auto* row = new QHBoxLayout(rows);
        row->setContentsMargins(0, 0, 0, 0);
        auto* bar = spinner(rows);
        bar->setMaximumWidth(48);
        row->addWidget(bar);
        row->addSpacing(8);
        row->addWidget(DeployViewParts::text(QStringLiteral("Setting up your account…"), Theme::Role::Text, rows));
        row->addStretch(1);
        break;
    }
    case Shown::setupFailed: {
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        auto* message = new QHBoxLayout;
        message->addWidget(
            DeployViewParts::symbol(QStringLiteral("exclamationmark.triangle.fill"), symbolSize, Theme::Role::Failure, rows));
        auto* text
            = DeployViewParts::text(QString::fromStdString(*state.automatedSetupPhase()->errorMessage()), Theme::Role::Failure, rows);
        text->setObjectName(QStringLiteral("setup-error"));
        message->addWidget(text, 1);
        column->addLayout(message);
        auto* tryAgain = rowButton(QStringLiteral("Try Again"), rows);
        adaptiveProminentButtonStyle(tryAgain);
        connect(tryAgain, &QPushButton::clicked, this, [this] { continueAutomatedSetup(); });
        auto* manual = rowButton(QStringLiteral("Set up manually"), rows);
        connect(manual, &QPushButton::clicked, this, [this] {
            m_environment.deployState->cancelAutomatedSetup();
            showExistingAccount();
        });
        column->addLayout(buttonRow(tryAgain, manual));
        break;
    }
    case Shown::loading: {
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(spinner(rows));
        break;
    }
    case Shown::loadFailed: {
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        auto* text = DeployViewParts::text(
            QStringLiteral("Error: ") + QString::fromStdString(*state.appStoreAccountError()), Theme::Role::Failure, rows);
        text->setObjectName(QStringLiteral("load-error"));
        column->addWidget(text);
        break;
    }
    case Shown::notConnected: {
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        const QString enrol = AppStoreConnectSite::developerPage(QStringLiteral("/enroll/")).toString(QUrl::FullyEncoded).toHtmlEscaped();
        auto* text = DeployViewParts::text(
            QStringLiteral(
                "Distributing your app to the App Store requires an active Apple Developer account. This is a paid program that costs "
                "$99/year. Once you have <a href=\"%1\">joined the program</a>, you can set it up in Vorlix.")
                .arg(enrol),
            Theme::Role::Text, rows, true);
        text->setObjectName(QStringLiteral("not-connected"));
        text->setTextInteractionFlags(Qt::TextBrowserInteraction);
        connect(text, &QLabel::linkActivated, this, [this](const QString& link) {
            if (m_environment.openURL)
                m_environment.openURL(QUrl(link));
        });
        column->addWidget(text);
        auto* automatic = rowButton(QStringLiteral("Set it up for me"), rows);
        adaptiveProminentButtonStyle(automatic);
        connect(automatic, &QPushButton::clicked, this, [this] {
            if (m_environment.session)
                m_environment.session->analytics().track(
                    "Tapped Automated account setup", nullptr, AnalyticsFeatures::appStoreDeployment());
            showAutomatedSetupAlert();
        });
        auto* manual = rowButton(QStringLiteral("Set up manually"), rows);
        connect(manual, &QPushButton::clicked, this, [this] {
            if (m_environment.session)
                m_environment.session->analytics().track(
                    "Tapped Connect existing account", nullptr, AnalyticsFeatures::appStoreDeployment());
            showExistingAccount();
        });
        column->addLayout(buttonRow(automatic, manual));
        break;
    }
    }
}

QStringList AppStoreAccountView::rowTexts() const
{
    QStringList texts;
    if (!m_currentRows)
        return texts;
    for (const QLabel* label : m_currentRows->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

QPushButton* AppStoreAccountView::button(const QString& text) const
{
    if (!m_currentRows)
        return nullptr;
    for (QPushButton* candidate : m_currentRows->findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

void AppStoreAccountView::showAutomatedSetupAlert()
{
    askFirst(m_automatedSetupAlert, QStringLiteral("automated-setup-alert"), QMessageBox::NoIcon,
        QStringLiteral("Sign in to App Store Connect"),
        QStringLiteral(
            "Vorlix will open Apple's website in a private browser session. After you sign in, Vorlix will use your session to create an "
            "API key for your account, then discard the session.\n\nYour password is entered directly on Apple's website. Vorlix only "
            "stores the API key."),
        QStringLiteral("Continue"), QMessageBox::AcceptRole, [this] { continueAutomatedSetup(); });
}

void AppStoreAccountView::askFirst(QPointer<QMessageBox>& slot, const QString& name, QMessageBox::Icon icon, const QString& title,
    const QString& text, const QString& confirm, QMessageBox::ButtonRole role, std::function<void()> confirmed)
{
    if (slot)
        return;
    const auto made = makeAlert(this,
        AlertContent { .objectName = name,
            .icon = icon,
            .windowTitle = title,
            .text = text,
            .buttons = { { QStringLiteral("Cancel"), QMessageBox::RejectRole }, { confirm, role } },
            .defaultButton = 1 });
    auto* alert = made.box;
    QPushButton* confirming = made.buttons[1];
    connect(alert, &QMessageBox::buttonClicked, this, [confirming, confirmed = std::move(confirmed)](QAbstractButton* clicked) {
        if (clicked == confirming)
            confirmed();
    });
    // Gone once answered, so the next question is asked afresh.
    connect(alert, &QDialog::finished, this, [&slot, alert] {
        slot = nullptr;
        alert->deleteLater();
    });
    slot = alert;
    alert->open();
}

void AppStoreAccountView::continueAutomatedSetup()
{
    DeployState& state = *m_environment.deployState;
    state.setAscAuthWindowID(state.ascAuthWindowID() + 1);
    if (m_environment.openWindow)
        m_environment.openWindow(ASCAuthWindow::windowID);
}

void AppStoreAccountView::showExistingAccount()
{
    if (m_existingAccount)
        return;
    auto* sheet = new ExistingAccount(ExistingAccount::Environment { m_environment.session, m_environment.deployState,
                                          m_environment.openURL, m_environment.chooseKeyFile },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // Gone once closed either way, so the next "Set up manually" makes a fresh one.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        m_existingAccount = nullptr;
        sheet->deleteLater();
    });
    m_existingAccount = sheet;
    sheet->open();
}

void AppStoreAccountView::confirmDisconnect()
{
    if (m_isDeleting)
        return;
    askFirst(m_disconnectConfirmation, QStringLiteral("disconnect-confirmation"), QMessageBox::Warning,
        QStringLiteral("Disconnect Account"),
        QStringLiteral(
            "Are you sure you want to disconnect your Apple Developer account? This will also disconnect your apps from App Store "
            "Connect."),
        QStringLiteral("Disconnect"), QMessageBox::DestructiveRole, [this] { disconnect(); });
}

void AppStoreAccountView::disconnect()
{
    if (m_isDeleting || !m_environment.session)
        return;
    m_isDeleting = true;
    refresh();
    detach(runDisconnect(QPointer<AppStoreAccountView>(this), m_environment.session, m_environment.deployState), m_logger);
}

Task<> AppStoreAccountView::runDisconnect(QPointer<AppStoreAccountView> self, VorlixClient::Session* session, DeployState* deployState)
{
    std::exception_ptr failure;
    try {
        co_await session->disconnectAppStoreAccount();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_await deployState->loadAppStoreAccount(session);
    if (!self)
        co_return;
    if (failure)
        self->m_deleteError = displayDescription(failure);
    self->m_isDeleting = false;
    self->refresh();
    if (self->m_deleteError)
        self->showDeleteError();
}

void AppStoreAccountView::showDeleteError()
{
    if (m_errorAlert || !m_deleteError)
        return;
    auto* alert = makeAlert(this,
        AlertContent { .objectName = QStringLiteral("disconnect-error"),
            .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("Error"),
            .text = QString::fromStdString(*m_deleteError),
            .buttons = { { QStringLiteral("OK"), QMessageBox::AcceptRole } },
            .lifetime = AlertContent::Lifetime::deletedOnClose })
                      .box;
    // Up exactly while there is an error: "OK" clears it.
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        m_deleteError.reset();
        m_errorAlert = nullptr;
        alert->deleteLater();
    });
    m_errorAlert = alert;
    alert->open();
}

} // namespace vorlix
