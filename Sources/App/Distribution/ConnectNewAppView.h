#pragma once

#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Service/Deploy/DeployApp.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/VorlixClient.h"
#include "Foundation/Platforms/SupportedPlatforms.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace vorlix {

class CopyButton;

// The guide for creating the project's app by hand on the App Store Connect site: the values
// to enter there (name, bundle ID and SKU, the last two being the prepared app record's bundle
// identifier), then "Connect", which asks the service to link the project to the app made
// there. The opener's completion runs after every attempt. Main thread.
class ConnectNewAppView : public QDialog {
public:
    using Completion = std::function<Task<>()>;
    struct Environment {
        VorlixClient::Session* session = nullptr;
        std::function<void(const QUrl&)> openURL {};
    };

    static constexpr QSize sheetSize { 480, 640 };

    ConnectNewAppView(Environment environment, ProjectReference projectRef, std::string projectName, DeployApp deployApp,
        SupportedPlatforms supportedPlatforms, Completion completion, QWidget* parent = nullptr);
    ~ConnectNewAppView() override;

    // "iOS", "macOS" or "iOS and macOS": what to tick on the site ("iOS" when nothing is set).
    static QString platformsText(const SupportedPlatforms& platforms);

    bool hasOpenedAppStoreConnect() const { return m_hasOpenedAppStoreConnect; }
    bool isConnecting() const { return m_isConnecting; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QLabel* platformsLabel() const { return m_platforms; }
    QLabel* openedMark() const { return m_openedMark; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* connectButton() const { return m_connect; }
    // The value boxes, top to bottom: name, bundle ID, SKU.
    QList<QLabel*> valueBoxes() const { return m_valueBoxes; }
    // The copy buttons, top to bottom: name, SKU.
    QList<CopyButton*> copyButtons() const { return m_copyButtons; }

    void openAppStoreConnect();
    void connectTapped();

private:
    static Task<> connectProject(
        QPointer<ConnectNewAppView> self, VorlixClient::Session* session, ProjectReference projectRef, Completion completion);
    void refresh();

    Environment m_environment;
    ProjectReference m_projectRef;
    std::string m_projectName;
    DeployApp m_deployApp;
    SupportedPlatforms m_supportedPlatforms;
    Completion m_completion;
    bool m_hasOpenedAppStoreConnect = false;
    bool m_isConnecting = false;
    std::optional<std::string> m_errorMessage;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_openedMark = nullptr;
    QLabel* m_platforms = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_connect = nullptr;
    QList<QLabel*> m_valueBoxes;
    QList<CopyButton*> m_copyButtons;
    Logger m_logger { "app.vorlix.vorlix", "ConnectNewAppView" };
};

} // namespace vorlix
