#pragma once

#include "ProjectProtocol/Protocol/AppServerRestoreTimelineContent.h"
#include "Base/Observation/Observable.h"
#include "Service/Records/AgentProject.h"
#include "UIShared/Bindings/Binding.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QListView;
class QPushButton;
class QStackedWidget;

namespace vorlix {

class AgentProjectController;
class ProjectChangeWatch;
class ProjectStateManager;

// The restore timeline of an agent project, newest first, in place of the transcript: picking
// a version previews it on the project server, "Restore" applies the preview and "Cancel"
// leaves. Versions after the one the project shows are drawn faded and stay pickable. While a
// turn runs the list gives way to a notice. Main thread.
class AgentProjectVersionHistorySidebar final : public QWidget {
public:
    enum class Content { turnInProgress, loading, noCommits, list };
    // The list's rows carry their entry's opacity under this role.
    static constexpr int opacityRole = Qt::UserRole + 1;
    static constexpr double futureOpacity = 0.55;

    AgentProjectVersionHistorySidebar(AgentProject::ID projectID, Binding<bool> isApplying,
        std::function<void(std::optional<std::string>)> onRestoreApplied, std::function<void()> onCancel,
        std::shared_ptr<ProjectStateManager> stateManager, QWidget* parent = nullptr);
    ~AgentProjectVersionHistorySidebar() override;

    bool canRestore() const;
    // None when the newest version is the pick; its title when listed; else a description.
    std::optional<std::string> restoreTitle() const;
    void restore();

    Content content() const { return m_content; }
    QListView* list() const { return m_list; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* restoreButton() const { return m_restore; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    class CommitListModel;
    class CommitRowDelegate;

    std::shared_ptr<AgentProjectController> controller() const;
    void refresh();
    void listSelectionChanged();

    AgentProject::ID m_projectID;
    Binding<bool> m_isApplying;
    std::function<void(std::optional<std::string>)> m_onRestoreApplied;
    std::function<void()> m_onCancel;
    std::shared_ptr<ProjectStateManager> m_stateManager;
    Content m_content = Content::loading;
    bool m_isApplyingSelection = false;
    QStackedWidget* m_stack;
    QListView* m_list;
    CommitListModel* m_model;
    QPushButton* m_cancel;
    QPushButton* m_restore;
    ProjectChangeWatch* m_watch;
    ObservableSubscription m_applyingWatch;
};

} // namespace vorlix
