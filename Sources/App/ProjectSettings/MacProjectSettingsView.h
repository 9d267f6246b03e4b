#pragma once

#include "App/Navigation/BidirectionalNavigationState.h"
#include "App/ProjectSettings/DistributeProjectSettingsView.h"
#include "App/ProjectSettings/ProjectSettingsTab.h"
#include "App/ProjectSettings/ProjectSettingsViewModel.h"
#include "Base/Async/Clock.h"
#include "Base/Async/TaskHandle.h"
#include "Service/Classic/ClassicProject.h"
#include "UIShared/Bindings/Binding.h"
#include "UIShared/Bindings/StateOrBinding.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QStackedWidget;

namespace vorlix {

class EditorSocketConnection;

// A settings page that has no content yet: its header alone.
QWidget* headerOnlyPage(ProjectSettingsTab tab, QWidget* parent);

// The settings window of a classic project: a sidebar of the five pages beside the current
// one, fed from one settings model kept for the window's life. It shows a spinner until the
// project's first content is in, and a failure view when it cannot be had. Main thread.
class MacProjectSettingsView : public QWidget {
    Q_OBJECT
public:
    using Navigation = BidirectionalNavigationState<ProjectSettingsTab>;

    static constexpr QSize windowSize { 600, 600 };
    static constexpr int sidebarWidth = 165;

    MacProjectSettingsView(ClassicProject project, std::shared_ptr<EditorSocketConnection> socketConnection, VorlixClient::Session& session,
        std::optional<Binding<Navigation>> navigationState, std::function<void()> dismiss, Clock& clock = Clock::current(),
        QWidget* parent = nullptr);
    ~MacProjectSettingsView() override;

    // What the Distribute page needs of the application; without it the page is its heading.
    struct Distribution {
        DistributeProjectSettingsView::Environment environment;
        DistributeProjectSettingsView::OnFixit onFixit;
    };
    void setDistribution(Distribution distribution);

    const std::shared_ptr<ProjectSettingsViewModel>& viewModel() const { return m_viewModel; }
    ProjectSettingsTab selection() const { return m_navigationState.value().selection(); }
    Navigation navigationState() const { return m_navigationState.value(); }
    void select(ProjectSettingsTab tab);
    QListWidget* sidebar() const { return m_sidebar; }
    // The detail's current content: the spinner, the failure view or the page.
    QWidget* currentDetail() const;
    QWidget* page() const { return m_page; }
    QLabel* saveFailureLine() const { return m_saveFailure; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showDetail();
    void showSelectionInSidebar();
    QWidget* makePage(ProjectSettingsTab tab);

    ClassicProject m_project;
    std::shared_ptr<ProjectSettingsViewModel> m_viewModel;
    StateOrBinding<Navigation> m_navigationState;
    std::function<void()> m_dismiss;
    std::optional<Distribution> m_distribution;
    Clock* m_clock;
    QListWidget* m_sidebar = nullptr;
    QStackedWidget* m_detail = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_failure = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_pageScroll = nullptr;
    QLabel* m_saveFailure = nullptr;
    std::optional<ProjectSettingsTab> m_pageTab;
    TaskHandle m_load;
    std::vector<ObservableSubscription> m_watches;
    bool m_updatingSidebar = false;
    bool m_loadStarted = false;
};

} // namespace vorlix
