/*
 * Asks whether to upgrade a classic project, then runs the copy and shows either the new project's
 * window or a failure alert. setPendingProject is the one place that changes the pending project
 * and opens or closes the question. confirm takes the project out and hands it to run, a detached
 * coroutine that looks up the services, awaits upgrade and picks the outcome. Work past the
 * confirmation must not rely on this object, which may be destroyed while the upgrade is awaited.
 */
#include "App/Projects/UpgradeToAgentAlerts.h"

#include "App/Kit/OKAlert.h"
#include "App/Projects/ClassicProjectContent.h"
#include "UIShared/Views/Alert.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Base/Core/UUID.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace vorlix {

UpgradeToAgentAlerts::UpgradeToAgentAlerts(Services services, QWidget* host) : QObject(host), m_services(std::move(services)), m_host(host)
{ }

UpgradeToAgentAlerts::~UpgradeToAgentAlerts()
{
    // Both are QPointers, so a box already destroyed elsewhere reads as null here, and deleting
    // null does nothing.
    delete m_confirmation.data();
    delete m_failure.data();
}

AppServerUpgradeClassicProjectPayload UpgradeToAgentAlerts::payload(
    const ClassicProject& project, const ClassicProjectContent& content, std::string newID)
{
    const BaseProject::AppIconSource icon = BuildProject(project).appIconInput();
    AppServerUpgradeClassicProjectPayload payload { AgentProjectID(std::move(newID)), project.name, content.code, content.version,
        content.accentColor, content.minOSVersion };
    payload.capabilityKeys = content.capabilityKeys;
    payload.capabilityMessages = content.capabilityMessages;
    payload.iconData = icon.data();
    payload.iconIsComposer = icon.isIconComposer();
    return payload;
}

Task<std::string> UpgradeToAgentAlerts::upgrade(
    ClassicProject project, VorlixClient::Session& session, std::shared_ptr<AgentProjectController> controller, std::stop_token stop)
{
    // Always a stream of its own, opened and closed by the load: the window's is not asked.
    auto loading = ClassicProjectContent::load(project.id.rawValue(), session, nullptr, stop);
    // upgrade is a plain function, not a coroutine: load is called before it returns, and send
    // takes its arguments by value, so send's frame holds no reference to the session. The project
    // may be moved only now, after its identifier was read for the load.
    return send(std::move(loading), std::move(project), std::move(controller), std::move(stop));
}

Task<std::string> UpgradeToAgentAlerts::send(
    Task<ClassicProjectContent> loading, ClassicProject project, std::shared_ptr<AgentProjectController> controller, std::stop_token stop)
{
    const ClassicProjectContent content = co_await std::move(loading);
    // Tested only after the load, so when the load fails too, its error is the one the caller
    // sees.
    if (!controller)
        throw GenericError("The project server is not running.");
    std::string newID = UUID::random().lowercased();
    // The identifier is passed as a copy, because it is also the result once the controller has
    // accepted the upgrade.
    co_await controller->upgradeClassicProject(payload(project, content, newID), stop);
    co_return newID;
}

void UpgradeToAgentAlerts::setPendingProject(std::optional<ClassicProject> project)
{
    m_pendingProject = std::move(project);
    // A second project set while the question is open replaces the pending one but not the box, so
    // confirm takes the latest.
    if (m_pendingProject) {
        showConfirmation();
    } else if (m_confirmation) {
        auto* alert = m_confirmation.data();
        // Cleared before close, because closing emits finished, and its handler calls cancel for
        // as long as m_confirmation is set.
        m_confirmation = nullptr;
        alert->close();
        // Deferred, since this can run inside a clicked handler of one of the box's own buttons,
        // which must outlive its signal.
        alert->deleteLater();
    }
}

void UpgradeToAgentAlerts::showConfirmation()
{
    if (m_confirmation || !m_host)
        return;
    const auto alert = makeAlert(m_host,
        AlertContent { .objectName = QStringLiteral("upgrade-confirmation"),
            .text = QString::fromUtf8(confirmationTitle),
            .informativeText = QString::fromUtf8(confirmationMessage),
            .accessibleName = QString::fromUtf8(confirmationTitle),
            .buttons = { { QStringLiteral("Upgrade"), QMessageBox::AcceptRole }, { QStringLiteral("Cancel"), QMessageBox::RejectRole } },
            .defaultButton = 0,
            .escapeButton = 1,
            .modality = Qt::WindowModal });
    m_confirmation = alert.box;
    // The positions follow the buttons list above: 0 is Upgrade, 1 is Cancel. A change of order
    // there has to be made here and in defaultButton and escapeButton as well.
    auto* upgrade = alert.buttons[0];
    auto* cancel = alert.buttons[1];
    connect(upgrade, &QAbstractButton::clicked, this, [this] { confirm(); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { this->cancel(); });
    // Closed any other way, the question is dropped too.
    connect(m_confirmation, &QMessageBox::finished, this, [this] {
        if (m_confirmation)
            this->cancel();
    });
    m_confirmation->open();
}

void UpgradeToAgentAlerts::confirm()
{
    if (!m_pendingProject)
        return;
    // Moved out first, because the next call empties m_pendingProject while closing the question.
    ClassicProject project = std::move(*m_pendingProject);
    setPendingProject(std::nullopt);
    // Runs on when the view that asked goes: the new project's window still opens.
    detach(run(QPointer(this), std::move(project)), AgentProjectController::logger());
}

void UpgradeToAgentAlerts::cancel()
{
    setPendingProject(std::nullopt);
}

Task<> UpgradeToAgentAlerts::run(QPointer<UpgradeToAgentAlerts> self, ClassicProject project)
{
    // Copied before the co_await: self may be null after it, and the success path still needs the
    // window actions.
    const OpenProjectWindowAction open = self->m_services.openProjectWindow;
    std::optional<std::string> newID;
    std::exception_ptr failure;
    try {
        VorlixClient::Session* session = self->m_services.session ? self->m_services.session() : nullptr;
        if (!session)
            throw GenericError("Not signed in");
        // A missing controller is not refused here; it travels as null to send, which throws for
        // it after the load.
        auto controller = self->m_services.agentProjectController ? self->m_services.agentProjectController() : nullptr;
        newID = co_await upgrade(std::move(project), *session, std::move(controller));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A cancelled upgrade ends without an alert, and with self gone there is nowhere to show
        // one.
        if (isCancellation(failure) || !self)
            co_return;
        self->m_error = displayDescription(failure);
        self->showFailure();
        co_return;
    }
    // Reached only without a failure, so newID holds a value. Nothing from here on touches self.
    if (open.openWindow)
        open.openWindow(OpenProject::existing(ProjectReference(AgentProjectID(*newID))));
    if (open.dismissWindow)
        open.dismissWindow("home-window");
}

void UpgradeToAgentAlerts::showFailure()
{
    if (!m_host)
        return;
    if (!m_failure) {
        // Dismissing the alert clears both the error and the pointer, so the next failure builds a
        // new box. The callback holds a QPointer because the alert may report after this object is
        // gone.
        m_failure = makeOKAlert(m_host, QStringLiteral("upgrade-failure"), QString::fromUtf8(failureTitle), [self = QPointer(this)] {
            if (!self)
                return;
            self->m_error.reset();
            self->m_failure = nullptr;
        });
    }
    // Set on each call, so a failure that arrives while the alert is still open replaces its text
    // instead of opening a second one.
    m_failure->setInformativeText(QString::fromStdString(m_error.value_or(std::string())));
    if (!m_failure->isVisible())
        m_failure->open();
}

} // namespace vorlix
