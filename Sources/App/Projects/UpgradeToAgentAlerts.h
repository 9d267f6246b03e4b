#pragma once

#include "App/Kit/OpenProjectWindowAction.h"
#include "ProjectProtocol/Protocol/AppServerUpgradeClassicProjectPayload.h"
#include "Base/Async/Task.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Session/VorlixClient.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace vorlix {

class AgentProjectController;
struct ClassicProjectContent;

// The upgrade of a classic project to an agent project, as the home window and the project
// window offer it: a confirmation, then a copy of the project's live code, settings and icon
// sent to the project server under a new identifier, whose window then opens in place of the
// home window. The classic project is only read. A failure is shown in an alert of its own.
// Main thread.
class UpgradeToAgentAlerts final : public QObject {
public:
    static constexpr const char* confirmationTitle = "Upgrade to Vorlix Agent";
    static constexpr const char* confirmationMessage
        = "A new Vorlix Agent project will be created with a copy of this project's code, settings, and icon. The original project will "
          "not be changed.\n\nThe new project will appear in the Agents section of the project list.";
    static constexpr const char* failureTitle = "Upgrade Failed";

    struct Services {
        // The signed-in session of the moment; none while signed out.
        std::function<VorlixClient::Session*()> session;
        std::function<std::shared_ptr<AgentProjectController>()> agentProjectController;
        OpenProjectWindowAction openProjectWindow;
    };

    UpgradeToAgentAlerts(Services services, QWidget* host);
    ~UpgradeToAgentAlerts() override;

    // A project asks for the confirmation; none takes the question back.
    void setPendingProject(std::optional<ClassicProject> project);
    const std::optional<ClassicProject>& pendingProject() const { return m_pendingProject; }
    const std::optional<std::string>& error() const { return m_error; }
    QMessageBox* confirmationAlert() const { return m_confirmation; }
    QMessageBox* failureAlert() const { return m_failure; }

    // The confirmation's two buttons.
    void confirm();
    void cancel();

    // What goes to the project server for a project and its content, under `newID`.
    static AppServerUpgradeClassicProjectPayload payload(
        const ClassicProject& project, const ClassicProjectContent& content, std::string newID);
    // Copies the project into a new agent project and returns its identifier; throws what the
    // content load or the controller's send throws, having sent nothing when the load failed.
    static Task<std::string> upgrade(ClassicProject project, VorlixClient::Session& session,
        std::shared_ptr<AgentProjectController> controller, std::stop_token stop = {});

private:
    static Task<std::string> send(Task<ClassicProjectContent> loading, ClassicProject project,
        std::shared_ptr<AgentProjectController> controller, std::stop_token stop);
    static Task<> run(QPointer<UpgradeToAgentAlerts> self, ClassicProject project);
    void showConfirmation();
    void showFailure();

    Services m_services;
    QPointer<QWidget> m_host;
    std::optional<ClassicProject> m_pendingProject;
    std::optional<std::string> m_error;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_failure;
};

} // namespace vorlix
