#pragma once

#include "App/Deploy/ExistingAccount.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Base/Observation/Observable.h"
#include "Service/Analytics/AnalyticsFeature.h"
#include "Service/Session/VorlixClient.h"

#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vorlix {

class DeployState;

namespace AnalyticsFeatures {
// Every distribution event is recorded under "App Store Deployment".
const AnalyticsFeature& appStoreDeployment();
} // namespace AnalyticsFeatures

// The form section of the Apple developer account: the connected account with its Options
// menu, or the two ways to connect one (the automatic setup through the sign-in window, the
// manual key import), with the setup's progress and failures. Everything it shows comes from
// the deploy state; its own service call is the disconnect. Main thread.
class AppStoreAccountView : public QWidget {
public:
    struct Environment {
        VorlixClient::Session* session = nullptr;
        DeployState* deployState = nullptr;
        std::function<void(std::string_view)> openWindow {};
        std::function<void(const QUrl&)> openURL {};
        // For the manual setup's file chooser; a file dialog when not set.
        ExistingAccount::ChooseKeyFile chooseKeyFile {};
    };

    // Which rows show, the first that holds in this order.
    enum class Shown { connected, settingUp, setupFailed, loading, loadFailed, notConnected };

    explicit AppStoreAccountView(Environment environment, std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);
    ~AppStoreAccountView() override;

    Shown shown() const { return m_shown; }
    // The header's title; none without one.
    QLabel* titleLabel() const { return m_title; }
    // Present only while an account is connected.
    QToolButton* optionsButton() const { return m_options; }
    QWidget* rows() const { return m_currentRows.data(); }
    // The texts of the rows' labels, top to bottom, for readers that want words.
    QStringList rowTexts() const;
    QPushButton* button(const QString& text) const;
    QMessageBox* automatedSetupAlert() const { return m_automatedSetupAlert; }
    QMessageBox* disconnectConfirmation() const { return m_disconnectConfirmation; }
    QMessageBox* errorAlert() const { return m_errorAlert; }
    ExistingAccount* existingAccountSheet() const { return m_existingAccount; }
    bool isDeleting() const { return m_isDeleting; }
    const std::optional<std::string>& deleteError() const { return m_deleteError; }

    void showAutomatedSetupAlert();
    // "Continue" and "Try Again": a new window identifier, then the sign-in window.
    void continueAutomatedSetup();
    void showExistingAccount();
    void confirmDisconnect();
    void disconnect();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void buildRows();
    void showDeleteError();
    // An alert with "Cancel" and one confirming button, held in `slot` while it is up.
    void askFirst(QPointer<QMessageBox>& slot, const QString& name, QMessageBox::Icon icon, const QString& title, const QString& text,
        const QString& confirm, QMessageBox::ButtonRole role, std::function<void()> confirmed);
    static Task<> runDisconnect(QPointer<AppStoreAccountView> self, VorlixClient::Session* session, DeployState* deployState);

    Environment m_environment;
    Shown m_shown = Shown::loading;
    QLabel* m_title = nullptr;
    QToolButton* m_options = nullptr;
    QAction* m_disconnectAction = nullptr;
    QWidget* m_rows = nullptr;
    QPointer<QWidget> m_currentRows;
    QVBoxLayout* m_rowsLayout = nullptr;
    QPointer<QMessageBox> m_automatedSetupAlert;
    QPointer<QMessageBox> m_disconnectConfirmation;
    QPointer<QMessageBox> m_errorAlert;
    QPointer<ExistingAccount> m_existingAccount;
    bool m_isDeleting = false;
    std::optional<std::string> m_deleteError;
    std::unique_ptr<TaskHandle> m_appearance;
    ObservableSubscription m_stateWatch;
    Logger m_logger { "app.vorlix.vorlix", "AppStoreAccountView" };
};

} // namespace vorlix
