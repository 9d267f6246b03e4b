#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Service/Deploy/DeployableApp.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/VorlixClient.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace vorlix {

class DeployState;

// The sheet that connects the project to an app already in the connected App Store Connect
// account: it lists the account's apps, free ones first and then those connected to other
// projects, which move here after a confirmation. With no app it offers to set up a new one.
// A successful connect raises the deploy state's change counter and closes the sheet.
// Main thread.
class ConnectExistingAppView : public QDialog {
public:
    using OnSetupNewApp = std::function<Task<>()>;
    struct Environment {
        VorlixClient::Session* session = nullptr;
        DeployState* deployState = nullptr;
    };
    enum class Shown { loading, failed, empty, list };

    static constexpr QSize sheetSize { 480, 400 };

    ConnectExistingAppView(Environment environment, ProjectReference projectRef, OnSetupNewApp onSetupNewApp, QWidget* parent = nullptr);
    ~ConnectExistingAppView() override;

    Shown shown() const;
    const std::vector<DeployableApp>& deployableApps() const { return m_deployableApps; }
    const std::optional<std::string>& selectedAppID() const { return m_selectedAppID; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    const std::optional<DeployableApp>& appToReassign() const { return m_appToReassign; }
    // The section headers of the list, in order.
    QStringList sectionHeaders() const;
    QPushButton* rowButton(const std::string& appID) const;
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* setUpNewAppButton() const { return m_setUpNewApp; }
    QLabel* errorLabel() const { return m_errorText; }
    QMessageBox* reassignAlert() const { return m_reassignAlert; }

    void select(const std::string& appID);
    // The toolbar's "Connect".
    void connectTapped();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static Task<> loadDeployableApps(QPointer<ConnectExistingAppView> self, VorlixClient::Session* session, std::stop_token stop);
    static Task<> connectSelectedApp(QPointer<ConnectExistingAppView> self, VorlixClient::Session* session, DeployState* deployState,
        ProjectReference projectRef, std::optional<DeployableApp> app);
    void startConnect();
    void refresh();
    void buildList();
    void showReassignAlert();

    Environment m_environment;
    ProjectReference m_projectRef;
    OnSetupNewApp m_onSetupNewApp;
    std::vector<DeployableApp> m_deployableApps;
    std::optional<std::string> m_selectedAppID;
    bool m_isLoading = true;
    std::optional<std::string> m_errorMessage;
    std::optional<DeployableApp> m_appToReassign;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_emptyPage = nullptr;
    QPushButton* m_setUpNewApp = nullptr;
    QWidget* m_listPage = nullptr;
    QWidget* m_listScroll = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_connect = nullptr;
    QPointer<QMessageBox> m_reassignAlert;
    std::unique_ptr<TaskHandle> m_load;
    Logger m_logger { "app.vorlix.vorlix", "ConnectExistingAppView" };
};

} // namespace vorlix
