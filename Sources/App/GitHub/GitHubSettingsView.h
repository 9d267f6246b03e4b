#pragma once

#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Base/Observation/Observable.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Session/VorlixClient.h"

#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vorlix {

class GitHubAccountStore;

// The "GitHub" settings pane: the linked account and its organisations, linking, adding an
// organisation, GitHub's installation page and unlinking, all through the account store; and
// the commit identity the project server writes into the user's commits, stored as typed. It
// reloads the account each time it is shown. Main thread.
class GitHubSettingsView : public QWidget {
public:
    struct Environment {
        VorlixClient* client = nullptr;
        // None outside the application's windows: only the header and the commit identity then.
        GitHubAccountStore* store = nullptr;
        std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
        // Opens a web page in the user's browser.
        std::function<void(const QUrl&)> openURL {};
        std::string gitHubWebHost = "github.com";
    };

    explicit GitHubSettingsView(Environment environment, QWidget* parent = nullptr);
    ~GitHubSettingsView() override;

    // The alert that an organization could not be added, over `parent` and shown (here and in
    // the import window alike): closed any way, the store's error is cleared.
    static QMessageBox* openInstallErrorAlert(QWidget* parent, GitHubAccountStore* store, const std::string& description);

    // Which face the account section shows.
    enum class AccountFace { none, account, loading, error, connect };
    AccountFace accountFace() const { return m_face; }
    QString username() const;
    QString organizations() const;
    QString errorText() const;
    QPushButton* connectButton() const { return m_connect; }
    QToolButton* optionsMenu() const { return m_options; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* emailField() const { return m_email; }
    QMessageBox* disconnectConfirmation() const { return m_confirmDisconnect; }
    QMessageBox* addOrganizationAlert() const { return m_installAlert; }
    // GitHub's page of app installations, when it can be formed.
    std::optional<QUrl> installationsPage() const;

    // The names the fields show: the stored override unless it is empty, else the effective one.
    QString shownAuthorName() const;
    QString shownAuthorEmail() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void refreshIdentity();
    void refreshMenu();
    void confirmDisconnect();

    Environment m_environment;
    AccountFace m_face = AccountFace::none;
    QWidget* m_accountSection = nullptr;
    QStackedWidget* m_faces = nullptr;
    QLabel* m_username = nullptr;
    QLabel* m_organizations = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_connect = nullptr;
    QProgressBar* m_connectProgress = nullptr;
    QToolButton* m_options = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_email = nullptr;
    QPointer<QMessageBox> m_confirmDisconnect;
    QPointer<QMessageBox> m_installAlert;
    std::unique_ptr<TaskHandle> m_load;
    std::vector<ObservableSubscription> m_watches;
    std::vector<UserDefaults::Observation> m_identityWatches;
    Logger m_logger;
};

} // namespace vorlix
