#pragma once

#include "App/Home/ProjectList.h"
#include "App/Kit/AppSettingsTab.h"
#include "App/Kit/OpenProjectWindowAction.h"
#include "Base/JSON/JSONRawText.h"
#include "Base/Observation/Observable.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Records/ProjectSource.h"
#include "Service/Relay/RelayWire.h"
#include "Service/Session/VorlixClient.h"
#include "Foundation/Settings/UserDefaultsProperty.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QListWidget;
class QSplitter;
class QToolButton;

namespace vorlix {

class AppStateManager;
class GitHubAccountStore;
class ProjectStateManager;
class FocusedValuePublisher;
class RelayDiscovery;
class SessionProjectsWatch;

// The tabs of the home view's sidebar, stored by their raw texts.
enum class ProjectListTab { agentProjects, classicProjects };
constexpr auto rawTexts(ProjectListTab)
{
    return std::to_array<RawText<ProjectListTab>>({
        { ProjectListTab::agentProjects, "agentProjects" },
        { ProjectListTab::classicProjects, "classicProjects" },
    });
}

// How the sidebar was last shown. `unset` until the home view decided it once for a session;
// the user's own changes are stored only after that.
enum class HomeSidebarVisibility { unset, automatic, all, doubleColumn, detailOnly };
constexpr auto rawTexts(HomeSidebarVisibility)
{
    return std::to_array<RawText<HomeSidebarVisibility>>({
        { HomeSidebarVisibility::unset, "unset" },
        { HomeSidebarVisibility::automatic, "automatic" },
        { HomeSidebarVisibility::all, "all" },
        { HomeSidebarVisibility::doubleColumn, "doubleColumn" },
        { HomeSidebarVisibility::detailOnly, "detailOnly" },
    });
}

namespace SettingsKeys {

// The saved tab is kept as free text: an unknown value is read, and left alone.
struct HomeSelectedTab {
    using Value = std::string;
    static constexpr std::string_view key = "app.vorlix.HomeView.SelectedTab";
    static Value defaultValue() { return "agentProjects"; }
    static std::optional<Value> read(const UserDefaults& store) { return readString<HomeSelectedTab>(store); }
    static void write(const Value& value, UserDefaults& store) { writeString<HomeSelectedTab>(value, store); }
};
struct HomeSidebarVisibilitySetting {
    using Value = HomeSidebarVisibility;
    static constexpr std::string_view key = "app.vorlix.HomeView.SidebarVisibility";
    static Value defaultValue() { return HomeSidebarVisibility::unset; }
    static std::optional<Value> read(const UserDefaults& store) { return readRawString<HomeSidebarVisibilitySetting>(store); }
    static void write(const Value& value, UserDefaults& store) { writeRawString<HomeSidebarVisibilitySetting>(value, store); }
};

} // namespace SettingsKeys

// The home window's content once no sign-in is needed: a sidebar with the project tabs (the
// classic tab only for users with classic projects) and the machines found through the relay
// under "Remote", the "New Project" control, and the project list of the selected tab or the
// selected machine's detail; while the stored session is still being restored, the restore's
// progress instead. It remembers the tab and, once decided, the sidebar's visibility, and
// looks for other machines only while someone is signed in and both relay settings are on.
// Main thread.
class HomeView : public QWidget {
    Q_OBJECT
public:
    // What the window hands the view; all of it outlives the view.
    struct Environment {
        VorlixClient* client = nullptr;
        AppStateManager* appStateManager = nullptr;
        OpenProjectWindowAction openProjectWindow;
        // The signed-in session's, or none; `servicesChanges` tells when it changes.
        std::function<std::shared_ptr<ProjectStateManager>()> projectStateManager;
        const Observable<std::uint64_t>* servicesChanges = nullptr;
        GitHubAccountStore* gitHubAccountStore = nullptr;
        std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
        // Opens a single window by its identifier ("github-import").
        std::function<void(std::string_view id)> openWindow {};
        // Where the discovery hears of wakes; the system bus when empty.
        std::string wakeBusAddress {};
        // The relay's service; the session's own when none is given.
        std::optional<VorlixClientEnvironment> relayEnvironment {};
        // Opens the settings window (the sidebar's "Account Settings").
        OpenSettingsAction openSettings {};
    };

    explicit HomeView(Environment environment, QWidget* parent = nullptr);
    ~HomeView() override;

    // "Projects", or "Agent" and "Classic" for users who have both kinds.
    QString title() const;
    ProjectListTab selection() const { return m_selection; }
    void select(ProjectListTab tab);
    // The machine selected in "Remote", when one is.
    const std::optional<RelayHost>& selectedHost() const { return m_selectedHost; }
    void select(const RelayHost& host);
    // Present while the machines are looked for.
    RelayDiscovery* relayDiscovery() const { return m_relayDiscovery.get(); }
    bool isSidebarVisible() const;
    // The user's show or hide of the sidebar; stored only once the first visibility is decided.
    void setSidebarShown(bool shown);
    // The source a new project of the selected tab gets (for the menu commands); none while a
    // machine is selected.
    std::optional<ProjectSource> projectSource() const;
    // The list on show, when there is one.
    ProjectList* projectList() const { return m_list; }

private:
    VorlixClient::Session* session() const;
    bool hasNonLearnProject() const;
    void sessionDidChange();
    void applyInitialSidebarVisibility();
    void restoreSavedTab();
    void refreshSidebar();
    void refreshChrome();
    void rebuildDetail();
    void newProject(ProjectSource source);
    void publishMenuValues();
    void startRelayDiscoveryIfNeeded();
    void stopRelayDiscovery();
    void relaySettingDidChange(bool isEnabled);
    std::unique_ptr<QWidget> makeHostDetail(const RelayHost& host);
    ProjectList::Environment listEnvironment(VorlixClient::Session* session, const std::shared_ptr<ProjectStateManager>& manager) const;

    Environment m_environment;
    ProjectListTab m_selection = ProjectListTab::agentProjects;
    std::optional<bool> m_hadNonLearnProject;
    VorlixClient::Session* m_builtForSession = nullptr;
    std::shared_ptr<ProjectStateManager> m_builtForManager;
    std::optional<ProjectListTab> m_builtForTab;
    std::optional<RelayHost> m_selectedHost;
    std::optional<RelayHost> m_builtForHost;
    std::unique_ptr<RelayDiscovery> m_relayDiscovery;
    ObservableSubscription m_hostsWatch;
    std::optional<UserDefaults::Observation> m_relayHostWatch;
    std::optional<UserDefaults::Observation> m_relayBrowserWatch;
    bool m_builtDetail = false;

    QToolButton* m_sidebarToggle = nullptr;
    QToolButton* m_newProject = nullptr;
    QLabel* m_title = nullptr;
    QSplitter* m_split = nullptr;
    QWidget* m_sidebarColumn = nullptr;
    QListWidget* m_sidebar = nullptr;
    QWidget* m_detail = nullptr;
    QPointer<QWidget> m_detailContent;
    QPointer<ProjectList> m_list;
    ObservableSubscription m_sessionWatch;
    ObservableSubscription m_servicesWatch;
    std::unique_ptr<SessionProjectsWatch> m_classicWatch;
    std::optional<UserDefaults::Observation> m_visibilityWatch;
    std::unique_ptr<FocusedValuePublisher> m_menuPublisher;
};

} // namespace vorlix
