#pragma once

#include "App/Distribution/ConnectExistingAppView.h"
#include "App/Distribution/ConnectNewAppView.h"
#include "App/Kit/SettingsPane.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Base/Observation/Observable.h"
#include "Service/Deploy/DeployApp.h"
#include "Service/Deploy/DeployBuild.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/VorlixClient.h"
#include "Foundation/Platforms/SupportedPlatforms.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace vorlix {

class AppStoreAccountView;
class DeployState;
class DistributionBuildManager;

// The settings page that publishes a project to TestFlight: the developer account, the
// project's App Store Connect app (connect, set up, show, disconnect), "Publish to TestFlight"
// and the project's builds. An agent project of this Mac is archived and uploaded here by its
// build manager; any other project asks the service to build, and its pending builds are
// polled. The page owns no model: its few values are its own, the rest is the deploy state,
// the session and the manager. Main thread.
class DistributeProjectSettingsView : public SettingsPane {
public:
    using OnFixit = std::function<void(std::string)>;
    struct Environment {
        VorlixClient* client = nullptr;
        VorlixClient::Session* session = nullptr;
        DeployState* deployState = nullptr;
        std::function<void(std::string_view)> openWindow {};
        std::function<void(const QUrl&)> openURL {};
        Clock* clock = nullptr;
    };
    // How long the poll of pending service builds waits between refreshes.
    static constexpr Clock::Duration pollInterval = std::chrono::seconds(2);

    DistributeProjectSettingsView(Environment environment, std::string projectName, ProjectReference projectReference,
        SupportedPlatforms supportedPlatforms, DistributionBuildManager* buildManager, OnFixit onFixit, QWidget* parent = nullptr);
    ~DistributeProjectSettingsView() override;

    // "Build and distribute iOS and Mac builds to TestFlight from this Mac." and its kin.
    static QString localCaption(const SupportedPlatforms& platforms);
    // The platform goes into the local rows' titles only when the project has Mac and another.
    static bool showsPlatform(const SupportedPlatforms& platforms);

    const std::optional<DeployApp>& deployApp() const { return m_deployApp; }
    const std::vector<DeployBuild>& builds() const { return m_builds; }
    bool hasLoadedConnectApp() const { return m_hasLoadedConnectApp; }
    bool isRequestingTestFlight() const { return m_isRequestingTestFlight; }
    bool isPolling() const { return m_poll && !m_poll->isFinished(); }
    // What the page shows under the account: the loading section or the distribution
    // sections, or none.
    enum class Content { none, loading, distribution };
    Content content() const;
    AppStoreAccountView* accountView() const { return m_account; }
    QWidget* contentWidget() const { return m_content; }
    QPushButton* button(const QString& text) const;
    // The titles of the sections under the account, top to bottom.
    QStringList sectionTitles() const;
    QWidget* buildsSection() const;
    ConnectNewAppView* newAppSheet() const { return m_newAppSheet; }
    ConnectExistingAppView* existingAppSheet() const { return m_existingAppSheet; }

    Task<> refreshDeployApp(std::stop_token stop = {});
    Task<> setUpNewApp(std::stop_token stop = {});
    Task<> requestTestFlight(std::stop_token stop = {});
    void startLocalBuild(DistributionBuildManager& buildManager);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static Task<> refreshPage(QPointer<DistributeProjectSettingsView> self);
    static Task<> handOverToNewApp(QPointer<DistributeProjectSettingsView> self);
    static Task<> refreshBody(
        QPointer<DistributeProjectSettingsView> self, VorlixClient::Session* session, ProjectReference reference, std::stop_token stop);
    static Task<> pollBody(QPointer<DistributeProjectSettingsView> self, Clock* clock, std::stop_token stop);
    bool hasAccount() const;
    bool isPendingServiceBuild() const;
    bool isLocalBuildRunning() const;
    void stateChanged();
    void rebuild();
    void buildAppStoreSection(QVBoxLayout* layout);
    void buildPublishSection(QVBoxLayout* layout);
    void buildBuildsSection(QVBoxLayout* layout);
    void restartPollIfBuildsChanged();
    void showNewAppSheet();
    void showExistingAppSheet();
    void track(const std::string& event) const;
    void run(std::function<Task<>(DistributeProjectSettingsView*)> work);
    // A summary of everything the sections show: they are built again only when it changes.
    std::string shownKey() const;

    Environment m_environment;
    std::string m_projectName;
    ProjectReference m_projectReference;
    SupportedPlatforms m_supportedPlatforms;
    DistributionBuildManager* m_buildManager;
    OnFixit m_onFixit;
    std::optional<DeployApp> m_deployApp;
    std::vector<DeployBuild> m_builds;
    bool m_showConnectNewAppView = false;
    bool m_showConnectExistingAppView = false;
    bool m_hasLoadedConnectApp = false;
    bool m_isRequestingTestFlight = false;

    AppStoreAccountView* m_account = nullptr;
    QWidget* m_contentHolder = nullptr;
    QPointer<QWidget> m_content;
    std::optional<std::string> m_shownKey;
    std::optional<std::string> m_seenAccountID;
    bool m_seenAccountOnce = false;
    std::int64_t m_seenCounter = 0;
    std::vector<std::string> m_pollKey;
    std::unique_ptr<TaskHandle> m_poll;
    QPointer<ConnectNewAppView> m_newAppSheet;
    QPointer<ConnectExistingAppView> m_existingAppSheet;
    std::vector<ObservableSubscription> m_watches;
    Logger m_logger { "app.vorlix.vorlix", "DistributeProjectSettingsView" };
};

} // namespace vorlix
