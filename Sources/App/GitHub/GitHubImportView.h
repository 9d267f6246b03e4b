#pragma once

#include "App/GitHub/RepoTile.h"
#include "App/Kit/OpenProjectWindowAction.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Base/Observation/Observable.h"
#include "Service/Records/GitHubAccount.h"
#include "Service/Records/GitHubRepository.h"
#include "Service/Session/VorlixClient.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vorlix {

class AgentProjectController;
class GitHubAccountStore;

// The import window's view for a signed-in user: the card that links a GitHub account, or
// the chosen installation's repositories as a searchable grid of tiles with the installation
// menu above; activating a tile opens the project made from that repository before, or
// imports it as a new agent project and opens that. Its state lives as long as the view.
// Main thread.
class GitHubImportView : public QWidget {
public:
    enum class LoadingState { loading, loaded };

    // What restarts the repository load when it changes.
    struct LoadKey {
        std::optional<std::int64_t> installationID;
        int retryToken = 0;
        bool operator==(const LoadKey&) const = default;
    };

    struct Environment {
        VorlixClient* client = nullptr;
        std::shared_ptr<AgentProjectController> agentProjectController;
        GitHubAccountStore* gitHubAccountStore = nullptr;
        OpenProjectWindowAction openProjectWindow;
        // Closes the import window.
        std::function<void()> dismissWindow;
    };

    explicit GitHubImportView(Environment environment, QWidget* parent = nullptr);
    ~GitHubImportView() override;

    std::optional<std::int64_t> effectiveInstallationID(const GitHubAccount& account) const;
    std::vector<GitHubRepository> filteredRepos() const;
    // The repositories whose name or description contains the filter (trimmed of spaces and
    // tabs), as a person searching means it: case and accents ignored. All for an empty one.
    static std::vector<const GitHubRepository*> filtered(const std::vector<GitHubRepository>& repos, const std::string& filter);
    void selectInstallation(std::int64_t installationID);
    void setFilter(std::string filter);
    void retry();
    // Opens the repository's project, or imports it when there is none yet.
    void activate(const GitHubRepository& repo, std::int64_t installationID);

    // The view's state, for its readers.
    const std::vector<GitHubRepository>& repos() const { return m_repos; }
    LoadingState loadingState() const { return m_loadingState; }
    std::optional<std::int64_t> importingRepoID() const { return m_importingRepoID; }
    const std::exception_ptr& loadError() const { return m_loadError; }
    const std::optional<LoadKey>& loadKey() const { return m_loadKey; }
    // Which of its faces is on show, and the placeholder's title while it has one.
    enum class Shown { waitingForStore, connectionCard, grid, progress, placeholder };
    Shown shown() const { return m_shown; }
    QString placeholderTitle() const;
    const RepoTileModel& tiles() const { return *m_tiles; }
    QListView* grid() const { return m_grid; }
    QToolButton* organisationMenu() const { return m_organisations; }
    QPushButton* connectButton() const { return m_connect; }
    QMessageBox* importFailedAlert() const { return m_importAlert; }
    QMessageBox* addOrganizationAlert() const { return m_installAlert; }

    // A repository load through the session: newest first, dropped when it was superseded.
    static Task<> loadRepos(QPointer<GitHubImportView> self, std::optional<std::int64_t> installationID, std::stop_token stop = {});

private:
    static Task<> importRepo(QPointer<GitHubImportView> self, Environment environment, GitHubRepository repo, std::int64_t installationID);
    void buildConnectionCard(QWidget* card);
    void buildBrowser(QWidget* browser);
    void refresh();
    void refreshBrowser(const GitHubAccount& account);
    void refreshOrganisationMenu(const GitHubAccount& account);
    void refreshAlerts();
    void restartLoadIfNeeded(const GitHubAccount& account);
    void kickOffInitialRefresh();
    void addOrganization();
    void show(Shown shown);

    Environment m_environment;
    std::optional<std::int64_t> m_selectedInstallationID;
    std::vector<GitHubRepository> m_repos;
    LoadingState m_loadingState = LoadingState::loading;
    std::exception_ptr m_loadError;
    std::optional<std::int64_t> m_importingRepoID;
    std::exception_ptr m_importError;
    bool m_didKickOffInitialRefresh = false;
    std::string m_filter;
    int m_retryToken = 0;

    Shown m_shown = Shown::waitingForStore;
    std::optional<LoadKey> m_loadKey;
    std::unique_ptr<TaskHandle> m_load;
    std::unique_ptr<TaskHandle> m_initialRefresh;
    QStackedWidget* m_faces = nullptr;
    QWidget* m_card = nullptr;
    QLabel* m_cardError = nullptr;
    QPushButton* m_connect = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_organisations = nullptr;
    QStackedWidget* m_browserFaces = nullptr;
    QListView* m_grid = nullptr;
    RepoTileModel* m_tiles = nullptr;
    QWidget* m_placeholder = nullptr;
    QLabel* m_placeholderTitle = nullptr;
    QLabel* m_placeholderDescription = nullptr;
    QPushButton* m_placeholderAction = nullptr;
    QPointer<QMessageBox> m_importAlert;
    QPointer<QMessageBox> m_installAlert;
    std::vector<ObservableSubscription> m_watches;
    Logger m_logger;
};

} // namespace vorlix
