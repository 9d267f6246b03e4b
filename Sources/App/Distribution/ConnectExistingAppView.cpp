#include "App/Distribution/ConnectExistingAppView.h"

#include "App/Deploy/DeployState.h"
#include "App/Deploy/DeployViewParts.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "UIShared/Controls/StandardButtons.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Views/ContentUnavailableView.h"
#include "UIShared/Views/Alert.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr const char* appIDProperty = "deployableAppID";
constexpr int checkmarkSize = 16;

QWidget* centred(QWidget* content, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return page;
}

} // namespace

ConnectExistingAppView::ConnectExistingAppView(
    Environment environment, ProjectReference projectRef, OnSetupNewApp onSetupNewApp, QWidget* parent)
    : QDialog(parent)
    , m_environment(std::move(environment))
    , m_projectRef(std::move(projectRef))
    , m_onSetupNewApp(std::move(onSetupNewApp))
{
    setObjectName(QStringLiteral("connect-existing-app"));
    setWindowTitle(QStringLiteral("Connect App"));
    setAccessibleName(QStringLiteral("Connect App"));
    resize(sheetSize);
    auto* layout = new QVBoxLayout(this);
    auto* title = DeployViewParts::headline(QStringLiteral("Connect App"), this);
    layout->addWidget(title, 0, Qt::AlignHCenter);

    m_body = new QStackedWidget(this);
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setAccessibleName(QStringLiteral("Loading apps…"));
    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(progress);
    loadingLayout->addWidget(new QLabel(QStringLiteral("Loading apps…")), 0, Qt::AlignHCenter);
    m_loadingPage = centred(loading, m_body);
    m_body->addWidget(m_loadingPage);

    m_errorPage = new QWidget(m_body);
    auto* errorLayout = new QVBoxLayout(m_errorPage);
    errorLayout->addStretch(1);
    auto* errorPanel = new QWidget(m_errorPage);
    auto* errorPanelLayout = new QVBoxLayout(errorPanel);
    errorPanelLayout->addWidget(
        DeployViewParts::symbol(QStringLiteral("exclamationmark.triangle"), 40, Theme::Role::SecondaryText, errorPanel), 0,
        Qt::AlignHCenter);
    auto* errorTitle = DeployViewParts::headline(QStringLiteral("Error"), errorPanel);
    errorPanelLayout->addWidget(errorTitle, 0, Qt::AlignHCenter);
    m_errorText = DeployViewParts::text({}, Theme::Role::SecondaryText, errorPanel);
    m_errorText->setObjectName(QStringLiteral("connect-error"));
    m_errorText->setAlignment(Qt::AlignCenter);
    errorPanelLayout->addWidget(m_errorText);
    errorLayout->addWidget(errorPanel);
    errorLayout->addStretch(1);
    m_body->addWidget(m_errorPage);

    m_emptyPage = new QWidget(m_body);
    auto* emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(contentUnavailableView(
        QStringLiteral("No Apps Found"), QStringLiteral("app.dashed"), QStringLiteral("No apps found in your Apple Developer account."))
                               .release());
    m_setUpNewApp = new QPushButton(QStringLiteral("Set up new app"), m_emptyPage);
    m_setUpNewApp->setAccessibleName(QStringLiteral("Set up new app"));
    adaptiveProminentButtonStyle(m_setUpNewApp);
    connect(m_setUpNewApp, &QPushButton::clicked, this, [this] {
        // Not bound to the sheet: the opener closes it and carries on.
        if (m_onSetupNewApp)
            detach(m_onSetupNewApp(), m_logger);
    });
    emptyLayout->addWidget(m_setUpNewApp, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_body->addWidget(m_emptyPage);

    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listPage = new QWidget;
    m_listLayout = new QVBoxLayout(m_listPage);
    scroll->setWidget(m_listPage);
    m_listScroll = scroll;
    m_body->addWidget(scroll);
    layout->addWidget(m_body, 1);

    auto* toolbar = new QHBoxLayout;
    m_cancel = new CancelButton([this] { reject(); }, this);
    toolbar->addWidget(m_cancel);
    toolbar->addStretch(1);
    m_connect = new QPushButton(QStringLiteral("Connect"), this);
    m_connect->setAccessibleName(QStringLiteral("Connect"));
    QFont bold = m_connect->font();
    bold.setBold(true);
    m_connect->setFont(bold);
    m_connect->setDefault(true);
    connect(m_connect, &QPushButton::clicked, this, [this] { connectTapped(); });
    toolbar->addWidget(m_connect);
    layout->addLayout(toolbar);
    refresh();
}

ConnectExistingAppView::~ConnectExistingAppView()
{
    delete m_reassignAlert.data();
}

void ConnectExistingAppView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous() || m_load || !m_environment.session)
        return;
    // Once per appearance, stopped when the sheet goes.
    m_load = std::make_unique<TaskHandle>(this, [self = QPointer(this), session = m_environment.session](std::stop_token stop) {
        return loadDeployableApps(self, session, std::move(stop));
    });
}

Task<> ConnectExistingAppView::loadDeployableApps(
    QPointer<ConnectExistingAppView> self, VorlixClient::Session* session, std::stop_token stop)
{
    std::vector<DeployableApp> apps;
    std::exception_ptr failure;
    try {
        apps = co_await session->deployableApps(stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isCancellation(failure))
        std::rethrow_exception(failure);
    if (!self)
        co_return;
    if (failure)
        self->m_errorMessage = displayDescription(failure);
    else
        self->m_deployableApps = std::move(apps);
    self->m_isLoading = false;
    self->buildList();
    self->refresh();
}

ConnectExistingAppView::Shown ConnectExistingAppView::shown() const
{
    if (m_isLoading)
        return Shown::loading;
    if (m_errorMessage)
        return Shown::failed;
    if (m_deployableApps.empty())
        return Shown::empty;
    return Shown::list;
}

void ConnectExistingAppView::refresh()
{
    switch (shown()) {
    case Shown::loading: m_body->setCurrentWidget(m_loadingPage); break;
    case Shown::failed:
        m_errorText->setText(QString::fromStdString(*m_errorMessage));
        m_body->setCurrentWidget(m_errorPage);
        break;
    case Shown::empty: m_body->setCurrentWidget(m_emptyPage); break;
    case Shown::list: m_body->setCurrentWidget(m_listScroll); break;
    }
    m_connect->setEnabled(m_selectedAppID.has_value());
    for (auto* row : m_listPage->findChildren<QPushButton*>()) {
        auto* mark = row->findChild<QLabel*>(QStringLiteral("checkmark"));
        if (!mark)
            continue;
        const bool selected = m_selectedAppID && row->property(appIDProperty).toString().toStdString() == *m_selectedAppID;
        // Kept in place when not selected, so every row has the same indent.
        mark->setPixmap(selected
                ? symbolPixmap(QStringLiteral("checkmark"), checkmarkSize, Theme::current().color(Theme::Role::Text), devicePixelRatioF())
                : QPixmap());
        row->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    }
}

void ConnectExistingAppView::buildList()
{
    std::vector<const DeployableApp*> free;
    std::vector<const DeployableApp*> connected;
    for (const auto& app : m_deployableApps)
        (app.hasDeployApp ? connected : free).push_back(&app);
    const auto addSection
        = [this](const QString& header, const std::optional<QString>& subheader, const std::vector<const DeployableApp*>& apps) {
              if (apps.empty())
                  return;
              auto* headerLabel = DeployViewParts::text(header, Theme::Role::SecondaryText, m_listPage);
              headerLabel->setObjectName(QStringLiteral("section-header"));
              m_listLayout->addWidget(headerLabel);
              if (subheader)
                  m_listLayout->addWidget(DeployViewParts::text(*subheader, Theme::Role::SecondaryText, m_listPage));
              auto* section = new QGroupBox(m_listPage);
              auto* rows = new QVBoxLayout(section);
              for (const auto* app : apps) {
                  auto* row = new QPushButton(section);
                  row->setFlat(true);
                  row->setProperty(appIDProperty, QString::fromStdString(app->id));
                  row->setAccessibleName(QString::fromStdString(app->name));
                  row->setMinimumHeight(44);
                  auto* rowLayout = new QHBoxLayout(row);
                  auto* mark = new QLabel(row);
                  mark->setObjectName(QStringLiteral("checkmark"));
                  mark->setFixedSize(checkmarkSize, checkmarkSize);
                  rowLayout->addWidget(mark);
                  auto* texts = new QVBoxLayout;
                  texts->setSpacing(Theme::tight);
                  texts->addWidget(DeployViewParts::headline(QString::fromStdString(app->name), row));
                  auto* bundle = DeployViewParts::text(QString::fromStdString(app->bundleId), Theme::Role::SecondaryText, row);
                  bundle->setFont(Theme::current().font(Theme::TypeSize::Footnote));
                  texts->addWidget(bundle);
                  rowLayout->addLayout(texts, 1);
                  for (auto* child : row->findChildren<QLabel*>())
                      child->setAttribute(Qt::WA_TransparentForMouseEvents);
                  connect(row, &QPushButton::clicked, this, [this, id = app->id] { select(id); });
                  rows->addWidget(row);
              }
              m_listLayout->addWidget(section);
          };
    addSection(QStringLiteral("Select an app from your Apple Developer account to connect to this project."), std::nullopt, free);
    addSection(QStringLiteral("Already Connected"),
        QStringLiteral("These are connected to other projects, but you can connect one to this project instead."), connected);
    m_listLayout->addStretch(1);
}

QStringList ConnectExistingAppView::sectionHeaders() const
{
    QStringList headers;
    for (const auto* label : m_listPage->findChildren<QLabel*>(QStringLiteral("section-header")))
        headers << label->text();
    return headers;
}

QPushButton* ConnectExistingAppView::rowButton(const std::string& appID) const
{
    for (auto* row : m_listPage->findChildren<QPushButton*>())
        if (row->property(appIDProperty).toString().toStdString() == appID)
            return row;
    return nullptr;
}

void ConnectExistingAppView::select(const std::string& appID)
{
    m_selectedAppID = appID;
    refresh();
}

void ConnectExistingAppView::connectTapped()
{
    if (!m_selectedAppID)
        return;
    for (const auto& app : m_deployableApps) {
        if (app.id != *m_selectedAppID)
            continue;
        if (app.hasDeployApp) {
            m_appToReassign = app;
            // The question belongs to the list: over the error panel it waits unasked.
            if (shown() == Shown::list)
                showReassignAlert();
            return;
        }
        break;
    }
    startConnect();
}

void ConnectExistingAppView::startConnect()
{
    if (!m_selectedAppID || !m_environment.session)
        return;
    std::optional<DeployableApp> app;
    for (const auto& candidate : m_deployableApps) {
        if (candidate.id == *m_selectedAppID) {
            app = candidate;
            break;
        }
    }
    if (!app)
        return;
    // Not bound to the sheet: a connect that ends after it closed still raises the counter.
    detach(connectSelectedApp(QPointer(this), m_environment.session, m_environment.deployState, m_projectRef, std::move(app)), m_logger);
}

Task<> ConnectExistingAppView::connectSelectedApp(QPointer<ConnectExistingAppView> self, VorlixClient::Session* session,
    DeployState* deployState, ProjectReference projectRef, std::optional<DeployableApp> app)
{
    std::exception_ptr failure;
    try {
        co_await session->connectExistingDeployApp(projectRef, app->id, app->bundleId, app->name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isCancellation(failure))
        std::rethrow_exception(failure);
    if (!failure) {
        if (deployState)
            deployState->setDeployAppChangeCounter(deployState->deployAppChangeCounter() + 1);
        if (self)
            self->accept();
        co_return;
    }
    if (!self)
        co_return;
    self->m_errorMessage = displayDescription(failure);
    self->refresh();
}

void ConnectExistingAppView::showReassignAlert()
{
    if (m_reassignAlert || !m_appToReassign)
        return;
    const auto made = makeAlert(this,
        AlertContent { .objectName = QStringLiteral("reassign-alert"),
            .windowTitle = QStringLiteral("App Already Connected"),
            .text = QString::fromStdString(m_appToReassign->name)
                + QStringLiteral(" is connected to a different project. An App Store Connect app can only be associated with one project at a "
                                 "time. Would you like to disconnect it from its current project and connect it to this one instead?"),
            .buttons = { { QStringLiteral("Cancel"), QMessageBox::RejectRole }, { QStringLiteral("Connect"), QMessageBox::AcceptRole } },
            .defaultButton = 1 });
    auto* alert = made.box;
    QPushButton* confirm = made.buttons[1];
    connect(alert, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        if (clicked == confirm)
            startConnect();
    });
    connect(alert, &QDialog::finished, this, [this, alert] {
        m_appToReassign.reset();
        m_reassignAlert = nullptr;
        alert->deleteLater();
    });
    m_reassignAlert = alert;
    alert->open();
}

} // namespace vorlix
