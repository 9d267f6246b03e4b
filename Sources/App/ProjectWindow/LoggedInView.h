#pragma once

#include "App/Composer/InputField.h"
#include "App/Projects/OpenProject.h"
#include "App/Transcript/AgentProjectVersionHistorySidebar.h"
#include "App/Transcript/TranscriptView.h"
#include "Base/Observation/Observable.h"
#include "UIShared/Bindings/Binding.h"

#include <QPointer>
#include <QSplitter>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace vorlix {

class AgentProjectController;
class EditorSocketConnection;
class EditorSocketHold;
class ProjectEditorSubscription;

class UserDefaults;
class WindowContentAnimator;

// The signed-in project window's view: the new-project screen until the project exists, then
// the split view of the conversation (or, for an agent project, its version history) beside
// the project's detail, cross-fading between the two. It holds the window's state and, while
// it shows a project, that project's editor connections. Main thread.
class LoggedInView final : public QWidget {
public:
    enum class SidebarContentMode { conversation, versionHistory };

    static constexpr int sidebarMinimumWidth = 450;
    static constexpr int sidebarMaximumWidth = 900;
    static constexpr int detailMinimumWidth = 500;
    static constexpr int detailMaximumWidth = 1600;
    static constexpr int splitMinimumHeight = 665;

    struct Services {
        std::shared_ptr<ProjectStateManager> stateManager;
        AppStateManager* appStateManager = nullptr;
        VorlixClient::Session* session = nullptr;
        std::shared_ptr<UserDefaults> defaults;
    };

    LoggedInView(Binding<OpenProject> project, Services services, QWidget* parent = nullptr);
    ~LoggedInView() override;

    SidebarContentMode sidebarContentMode() const { return m_sidebarContentMode; }
    void setSidebarContentMode(SidebarContentMode mode);
    // Only an agent project has a version history; any other stays in the conversation.
    bool isVersionHistoryAvailable() const;
    void setVersionHistoryVisible(bool visible);
    void toggleVersionHistory();
    bool isApplyingVersionHistory() const { return m_isApplyingVersionHistory.value(); }
    const std::optional<std::string>& restoreCommitTitle() const { return m_restoreCommitTitle.value(); }
    // Puts the text after the composer's draft and asks the composer to take the focus.
    void onAddToChat(const std::string& text);

    WindowContentAnimator* animator() const { return m_animator; }
    QSplitter* splitView() const { return m_split; }
    TranscriptView* transcript() const { return m_transcript; }
    AgentProjectVersionHistorySidebar* versionHistory() const { return m_versionHistory; }
    QWidget* detail() const { return m_detail; }
    QWidget* applyingOverlay() const { return m_applyingOverlay; }
    InputField* newProjectComposer() const { return m_newProjectComposer; }
    std::shared_ptr<EditorSocketConnection> socketConnection() const;

private:
    std::shared_ptr<AgentProjectController> controller() const;
    std::unique_ptr<QWidget> makeContent(bool isNew);
    std::unique_ptr<QWidget> makeSplitView();
    void rebuildVersionHistory();
    void projectDidChange();
    void showSidebarMode();
    void enterVersionHistory();
    void leaveVersionHistory();
    void escapePressed();

    Binding<OpenProject> m_project;
    Services m_services;
    SidebarContentMode m_sidebarContentMode = SidebarContentMode::conversation;
    Observable<bool> m_isApplyingVersionHistory { false };
    Observable<std::optional<std::string>> m_restoreCommitTitle;
    std::optional<AgentProject::ID> m_versionHistoryProjectID;
    std::unique_ptr<ProjectEditorSubscription> m_editorSubscription;
    std::unique_ptr<EditorSocketHold> m_socketHold;
    WindowContentAnimator* m_animator = nullptr;
    QPointer<QSplitter> m_split;
    QPointer<QWidget> m_sidebarColumn;
    QPointer<TranscriptView> m_transcript;
    QPointer<AgentProjectVersionHistorySidebar> m_versionHistory;
    QPointer<QWidget> m_detail;
    QPointer<QWidget> m_applyingOverlay;
    QPointer<InputField> m_newProjectComposer;
    ObservableSubscription m_projectWatch;
    ObservableSubscription m_applyingWatch;
};

} // namespace vorlix
