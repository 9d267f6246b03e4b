#pragma once

#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Service/Deploy/DeployApp.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/VorlixClient.h"

#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QToolButton;

namespace vorlix {

// The form section that names the App Store Connect app the project is connected to, links to
// it on the App Store Connect site and disconnects the project from it after asking. The
// opener's action runs after a successful disconnect; what shows then is the opener's.
// Main thread.
class DeployAppDetailView : public QWidget {
public:
    using OnDelete = std::function<Task<>()>;
    struct Environment {
        VorlixClient::Session* session = nullptr;
        std::function<void(const QUrl&)> openURL {};
    };

    DeployAppDetailView(Environment environment, DeployApp deployApp, std::string projectName, ProjectReference projectRef,
        OnDelete onDelete, QWidget* parent = nullptr);
    ~DeployAppDetailView() override;

    // The app's page on App Store Connect: none without an App Store Connect identifier.
    static std::optional<QUrl> appStoreConnectURL(const DeployApp& deployApp);

    bool isDeletingApp() const { return m_confirmation != nullptr; }
    bool isDeleting() const { return m_isDeleting; }
    const std::optional<std::string>& deleteError() const { return m_deleteError; }
    // The labelled rows, "Name" first: label and value.
    QList<QPair<QString, QString>> rows() const;
    QToolButton* optionsButton() const { return m_options; }
    QAction* openAction() const { return m_openAction; }
    QAction* disconnectAction() const { return m_disconnectAction; }
    QMessageBox* confirmation() const { return m_confirmation; }
    QMessageBox* errorAlert() const { return m_errorAlert; }

    void confirmDisconnect();
    void disconnectApp();

private:
    static Task<> runDisconnect(
        QPointer<DeployAppDetailView> self, VorlixClient::Session* session, ProjectReference projectRef, OnDelete onDelete);
    void showDeleteError();

    Environment m_environment;
    DeployApp m_deployApp;
    std::string m_projectName;
    ProjectReference m_projectRef;
    OnDelete m_onDelete;
    bool m_isDeleting = false;
    std::optional<std::string> m_deleteError;
    QList<QPair<QString, QString>> m_rows;
    QToolButton* m_options = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_disconnectAction = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_errorAlert;
    Logger m_logger { "app.vorlix.vorlix", "DeployAppDetailView" };
};

} // namespace vorlix
