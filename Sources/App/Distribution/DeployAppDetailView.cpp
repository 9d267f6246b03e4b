/*
 * Shows the connected app's details and offers a menu to open its page or disconnect it. The
 * menu's disconnect action calls confirmDisconnect(), whose alert leads to disconnectApp(), which
 * detaches the static coroutine runDisconnect(). That coroutine asks the session to delete the
 * connection, awaits the opener's action on success, and then returns to the view, if it still
 * exists, to store and show a failure. m_isDeleting blocks a second request while one runs, and
 * the two alert pointers keep each alert from being opened twice.
 */
#include "App/Distribution/DeployAppDetailView.h"

#include "App/Deploy/AppStoreConnectSite.h"
#include "App/Deploy/DeployViewParts.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Service/Session/Session.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Views/Alert.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// The platform's plain description of a failure, not the fuller text of the connect sheets.
std::string plainDescription(std::exception_ptr failure)
{
    // Rethrowing is the way to get at the type of a stored exception. The pointer must not be
    // null, so call this only after a failure. Handlers are tried in order, which is why the more
    // specific Error comes first.
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

DeployAppDetailView::DeployAppDetailView(
    Environment environment, DeployApp deployApp, std::string projectName, ProjectReference projectRef, OnDelete onDelete, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_deployApp(std::move(deployApp))
    , m_projectName(std::move(projectName))
    , m_projectRef(std::move(projectRef))
    , m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("deploy-app-detail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->addWidget(DeployViewParts::headline(QStringLiteral("App Store Information"), this));
    header->addStretch(1);
    m_options = new QToolButton(this);
    m_options->setAccessibleName(QStringLiteral("Options"));
    m_options->setToolTip(QStringLiteral("Options"));
    m_options->setIcon(symbolIcon(QStringLiteral("ellipsis.circle"), Theme::current().color(Theme::Role::Text)));
    m_options->setAutoRaise(true);
    // A click opens the menu at once, as the button has no action of its own. The style sheet
    // below removes the arrow Qt would draw beside the icon.
    m_options->setPopupMode(QToolButton::InstantPopup);
    m_options->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(m_options);
    // Without a usable address the entry is left out and m_openAction stays null, so callers of
    // openAction() must check it.
    if (const auto url = appStoreConnectURL(m_deployApp)) {
        m_openAction = menu->addAction(QStringLiteral("Open in App Store Connect…"), this, [this, url = *url] {
            if (m_environment.openURL)
                m_environment.openURL(url);
        });
    }
    // Always created, so disconnectApp() and runDisconnect() can use m_disconnectAction without a
    // null check.
    m_disconnectAction = menu->addAction(QStringLiteral("Disconnect App…"), this, [this] { confirmDisconnect(); });
    m_options->setMenu(menu);
    header->addWidget(m_options);
    layout->addLayout(header);

    // The rows are collected first and the form is built from them, so rows() returns exactly what
    // is shown: two rows, or three when there is an App Store Connect identifier.
    m_rows.append({ QStringLiteral("Name"), QString::fromStdString(m_projectName) });
    m_rows.append({ QStringLiteral("Bundle ID"), QString::fromStdString(m_deployApp.bundleID) });
    if (m_deployApp.ascID)
        m_rows.append({ QStringLiteral("App Store Connect ID"), QString::fromStdString(*m_deployApp.ascID) });
    auto* section = new QGroupBox(this);
    auto* form = new QFormLayout(section);
    for (const auto& [label, value] : m_rows) {
        auto* text = DeployViewParts::text(value, Theme::Role::Text, section);
        text->setAccessibleName(label);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        form->addRow(new QLabel(label, section), text);
    }
    layout->addWidget(section);
}

// Both pointers are guarded: they are null when no alert is up or when it has already been
// destroyed, and deleting null does nothing.
DeployAppDetailView::~DeployAppDetailView()
{
    delete m_confirmation.data();
    delete m_errorAlert.data();
}

std::optional<QUrl> DeployAppDetailView::appStoreConnectURL(const DeployApp& deployApp)
{
    if (!deployApp.ascID || deployApp.ascID->empty())
        return std::nullopt;
    // The identifier comes from the service: one path segment, whatever it holds.
    const QString segment = QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(*deployApp.ascID)));
    QUrl url = AppStoreConnectSite::base();
    // The segment is already percent-encoded, and StrictMode takes it that way; DecodedMode would
    // encode the percent signs again. An identifier 12/3 becomes 12%2F3, giving
    // /apps/12%2F3/distribution rather than an extra path level. setPath() replaces whatever path
    // the base has.
    url.setPath(QStringLiteral("/apps/") + segment + QStringLiteral("/distribution"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QList<QPair<QString, QString>> DeployAppDetailView::rows() const
{
    return m_rows;
}

void DeployAppDetailView::confirmDisconnect()
{
    // One alert at a time, and none while a disconnect is running.
    if (m_isDeleting || m_confirmation)
        return;
    const auto made = makeAlert(this,
        AlertContent { .objectName = QStringLiteral("disconnect-app-confirmation"),
            .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("Disconnect App"),
            .text = QStringLiteral("Are you sure you want to disconnect this app? This will remove the connection between your project and App Store "
                                   "Connect."),
            .buttons = { { QStringLiteral("Cancel"), QMessageBox::RejectRole }, { QStringLiteral("Disconnect"), QMessageBox::DestructiveRole } } });
    auto* alert = made.box;
    // Relies on the buttons coming back in the order listed above: index 0 is Cancel, index 1 is
    // Disconnect.
    QPushButton* disconnect = made.buttons[1];
    connect(alert, &QMessageBox::buttonClicked, this, [this, disconnect](QAbstractButton* clicked) {
        if (clicked == disconnect)
            disconnectApp();
    });
    // Runs however the alert closes. Clearing the pointer lets the question be asked again, and
    // deletion is deferred because the alert is still emitting this signal.
    connect(alert, &QDialog::finished, this, [this, alert] {
        m_confirmation = nullptr;
        alert->deleteLater();
    });
    m_confirmation = alert;
    // open() returns at once, so the answer arrives through the connections above, which have to
    // be in place first.
    alert->open();
}

// Starts the disconnect without asking; the question belongs to confirmDisconnect(). Without a
// session it does nothing.
void DeployAppDetailView::disconnectApp()
{
    if (m_isDeleting || !m_environment.session)
        return;
    // Both are set before the coroutine starts, since the coroutine undoes them when it finishes.
    m_isDeleting = true;
    m_disconnectAction->setEnabled(false);
    // Not bound to the section: the disconnect finishes even when the page goes away.
    detach(runDisconnect(QPointer<DeployAppDetailView>(this), m_environment.session, m_projectRef, m_onDelete), m_logger);
}

// Works on copies of the project reference and the opener's action, so it can finish after the
// view is gone. The session is a plain pointer and must outlive the request.
Task<> DeployAppDetailView::runDisconnect(
    QPointer<DeployAppDetailView> self, VorlixClient::Session* session, ProjectReference projectRef, OnDelete onDelete)
{
    // Stored so that the work below can happen outside the catch block, where co_await is not
    // allowed.
    std::exception_ptr failure;
    try {
        co_await session->deleteDeployProject(projectRef);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isCancellation(failure))
        std::rethrow_exception(failure);
    // Comes before the check on self, so the opener is told of a successful disconnect even when
    // this view no longer exists.
    if (!failure && onDelete)
        co_await onDelete();
    // Checked after both waits, because the view can be destroyed during either, for instance by
    // the opener's action replacing the page.
    if (!self)
        co_return;
    if (failure)
        self->m_deleteError = plainDescription(failure);
    self->m_isDeleting = false;
    self->m_disconnectAction->setEnabled(true);
    if (self->m_deleteError)
        self->showDeleteError();
}

void DeployAppDetailView::showDeleteError()
{
    // Needs a stored error to show, and leaves an alert that is already up alone.
    if (m_errorAlert || !m_deleteError)
        return;
    auto* alert = makeAlert(this,
        AlertContent { .objectName = QStringLiteral("disconnect-app-error"),
            .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("Error"),
            .text = QString::fromStdString(*m_deleteError),
            .buttons = { { QStringLiteral("OK"), QMessageBox::AcceptRole } } })
                      .box;
    // Up exactly while there is an error: "OK" clears it.
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        m_deleteError.reset();
        m_errorAlert = nullptr;
        // Deferred because the alert is still emitting the signal that runs this handler.
        alert->deleteLater();
    });
    m_errorAlert = alert;
    alert->open();
}

} // namespace vorlix
