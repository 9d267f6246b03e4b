#pragma once

#include "App/Projects/UpgradeClassicProjectSheet.h"
#include "App/Kit/ProjectListItem.h"
#include "App/Home/ProjectListSettings.h"
#include "App/Home/ProjectSortComparator.h"
#include "App/Home/SelectionTracker.h"
#include "App/Kit/OpenProjectWindowAction.h"
#include "Base/Async/Task.h"
#include "Base/Observation/Observable.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Session/VorlixClient.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace vorlix {

class ExportAsXcodeProjectSheetModifier;
class UpgradeToAgentAlerts;

class AgentProjectController;
class AppStateManager;
class TaskHandle;
class GitHubAccountStore;
class URLActionHandler;
class ConfirmationDialogs;
class FocusedValuePublisher;
class GridContent;
class ProjectStateManager;
class SessionProjectsWatch;
class TableContent;

// The home view's detail pane: the user's agent projects (those of a project client
// controller, this machine's or another's) or classic projects (those of the session), with a
// spinner until they are known, "No Projects" when there are none, and otherwise the grid of
// the entries that remain after the GitHub rules and the search, in the stored sort order.
// A classic list loads the service's list once when it first comes on screen. Main thread.
class ProjectList : public QWidget {
    Q_OBJECT
public:
    // Which projects: an agent list has its controller, the classic list has none.
    struct Source {
        std::shared_ptr<AgentProjectController> controller;
        static Source agent(std::shared_ptr<AgentProjectController> controller) { return { std::move(controller) }; }
        static Source classic() { return {}; }
        bool isClassic() const { return controller == nullptr; }
    };
    enum class NetworkLoadingState { unloaded, loading, loaded };
    enum class Shown { loading, noProjects, projects };

    // What the window hands every list. The session and the application state outlive the list.
    struct Environment {
        VorlixClient::Session* session = nullptr;
        AppStateManager* appStateManager = nullptr;
        OpenProjectWindowAction openProjectWindow;
        // The window's controller, this machine's: read by the classic list's first load.
        std::shared_ptr<AgentProjectController> agentProjectController;
        std::shared_ptr<ProjectStateManager> projectStateManager;
        // None when the window has no account store.
        GitHubAccountStore* gitHubAccountStore = nullptr;
        std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    };

    ProjectList(Source source, Environment environment, QWidget* parent = nullptr);
    ~ProjectList() override;

    // Steps of the entries, public for the grid's readers and the measurements. An agent
    // controller's projects without those imported from GitHub while no account is linked, and
    // of one import only its newest; in no meaningful order.
    static std::vector<ProjectListItem> agentEntries(const AgentProjectController& controller, bool isLoadedWithoutAccount);
    // The session's classic projects but learning ones.
    static std::vector<ProjectListItem> classicEntries(const VorlixClient::Session& session);
    // Only the entries whose name contains the search text, sorted by the settings.
    static void filterAndSort(std::vector<ProjectListItem>& items, const std::string& filter, ProjectListSortProperty property,
        ProjectListSortOrder order, const AgentProjectController* controller);

    // Classic projects through the service, a failure printed and the rest still deleted; an
    // agent project through its controller together with every project of its GitHub import.
    // A remote project whose host is no longer connected is left alone.
    static Task<> deleteProjects(std::unordered_set<ProjectReference> references, VorlixClient::Session* session,
        std::shared_ptr<AgentProjectController> controller, std::stop_token stop = {});

    // What the grid shows, worked out anew from the current state.
    std::vector<ProjectListItem> items() const;
    // Whether there are projects at all, whatever the search and the GitHub rules hide.
    bool hasProjects() const;
    // The one selected entry, when exactly one is selected and it is listed.
    std::optional<ProjectListItem> selectedItem() const;
    const std::optional<ProjectReference> shareableProject() const;

    Shown shown() const { return m_shown; }
    NetworkLoadingState networkLoadingState() const { return m_networkLoadingState.value(); }
    const Observable<NetworkLoadingState>& networkLoadingStateChanges() const { return m_networkLoadingState; }
    const std::string& filter() const { return m_filter; }
    void setFilter(std::string filter);
    // The Delete command (Edit menu or key): asks whether the selected projects go; nothing
    // while none is selected.
    void confirmDeleteSelection();
    // The question the Delete command asks, naming the selected project as the list shows it
    // ("this project" when the search hides it), or counting them.
    QString deleteConfirmationTitle() const;
    // The Delete command's answer: the projects selected now go, and leave the selection.
    void deleteSelectedProjects();
    SelectionTracker& selectionTracker() { return m_selectionTracker; }
    // Present while the grid is on show.
    GridContent* grid() const { return m_grid; }
    ConfirmationDialogs* gridDialogs() const { return m_gridDialogs; }
    // Present while the list display mode is chosen; made anew each time it is.
    TableContent* table() const { return m_table; }
    // The table's sort descriptors, kept in step with the two sort settings both ways.
    ObservedField<std::vector<ProjectSortComparator>>& tableSortOrder() { return m_tableSortOrder; }
    const Source& source() const { return m_source; }
    // The upgrade and the Xcode export that the menus start for a listed project.
    UpgradeToAgentAlerts* upgradeAlerts() const { return m_upgradeAlerts; }
    UpgradeClassicProjectSheet* upgradeInfo() const { return m_upgradeInfo; }
    ExportAsXcodeProjectSheetModifier* exportModifier() const { return m_exportModifier; }

protected:
    void showEvent(QShowEvent* event) override;

    // Carries out the URLs opened with the application while this list is on show.
    URLActionHandler* urlActionHandler() const { return m_urlActions; }

private:
    const AgentProjectController* controller() const { return m_source.controller.get(); }
    bool isLoadedWithoutAccount() const;
    void watchSources();
    void watchProjectStates();
    void refresh();
    void showState(Shown shown);
    std::unique_ptr<QWidget> makeNoProjects();
    void showUpgradeButtons();
    void buildOrderMenu();
    void showDisplayMode();
    QWidget* content() const;
    void syncTableSortOrder();
    void applyTableSortOrder();
    void startInitialLoadIfNeeded();
    void openNewProject();
    // The help sheet on where the upgrade command is; one at a time.
    void showUpgradeInfo();
    static Task<> loadNetworkProjects(QPointer<ProjectList> list);
    void publishMenuValues();
    void watchPendingActions(ObservedField<std::optional<ClassicProject>>& upgrade,
        ObservedField<std::optional<ProjectReference>>& exportProject, std::vector<ObservableSubscription>& into);

    Source m_source;
    Environment m_environment;
    SelectionTracker m_selectionTracker;
    Observable<NetworkLoadingState> m_networkLoadingState { NetworkLoadingState::unloaded };
    std::string m_filter;
    Shown m_shown = Shown::loading;
    bool m_initialLoadChecked = false;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_noProjects = nullptr;
    QPushButton* m_upgradeButton = nullptr;
    QPushButton* m_moreInformationButton = nullptr;
    QPointer<QMessageBox> m_deleteConfirmation;
    GridContent* m_grid = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_order = nullptr;
    QToolButton* m_gridMode = nullptr;
    QToolButton* m_listMode = nullptr;
    TableContent* m_table = nullptr;
    ConfirmationDialogs* m_gridDialogs = nullptr;
    ObservedField<std::vector<ProjectSortComparator>> m_tableSortOrder;
    ObservableSubscription m_tableSortOrderWatch;
    std::optional<UserDefaults::Observation> m_displayModeWatch;
    std::unique_ptr<TaskHandle> m_initialLoad;
    std::unique_ptr<SessionProjectsWatch> m_classicWatch;
    std::vector<ObservableSubscription> m_watches;
    URLActionHandler* m_urlActions = nullptr;
    std::vector<ObservableSubscription> m_stateWatches;
    bool m_refreshQueued = false;
    std::optional<UserDefaults::Observation> m_sortPropertyWatch;
    std::optional<UserDefaults::Observation> m_sortOrderWatch;
    std::unique_ptr<FocusedValuePublisher> m_menuPublisher;
    ObservableSubscription m_menuSelectionWatch;
    UpgradeToAgentAlerts* m_upgradeAlerts = nullptr;
    QPointer<UpgradeClassicProjectSheet> m_upgradeInfo;
    ExportAsXcodeProjectSheetModifier* m_exportModifier = nullptr;
    std::vector<ObservableSubscription> m_tableActionWatches;
};

} // namespace vorlix
