#pragma once

#include "App/Kit/DetailPanel.h"
#include "App/Kit/OpenProject.h"
#include "App/Kit/ProjectMenuActions.h"
#include "App/State/ConsoleSource.h"
#include "Base/Observation/Observable.h"
#include "Service/Session/VorlixClient.h"
#include "UIShared/Bindings/Binding.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QButtonGroup;
class QStackedLayout;

namespace vorlix {

class AgentProjectController;
class AppStateManager;
class ConsolePanel;
class ConsolePanelBar;
class EmbeddedPreviewTabPicker;
class ProjectWindowEnvironment;
class ProjectChangeWatch;
class ProjectEditorView;
class ProjectFileList;
class ProjectStateManager;

// The detail column of a project window: the app preview or the project's source files, one
// above the other, with the console under both while a project is open. The source side is built the first time it
// is chosen and then kept, hidden, while the preview is shown. Main thread.
class ProjectView final : public QWidget {
public:
    using DetailPanel = vorlix::DetailPanel;

    static constexpr double defaultConsolePanelHeight = 240;
    static constexpr double defaultFileListWidth = 260;
    static constexpr double fileListMinimumWidth = 220;
    static constexpr double fileListMaximumWidth = 300;

    struct Services {
        std::shared_ptr<ProjectStateManager> stateManager;
        AppStateManager* appStateManager = nullptr;
        VorlixClient::Session* session = nullptr;
        // The window's values for the views of its detail; the view keeps its own without.
        std::shared_ptr<ProjectWindowEnvironment> environment;
    };

    ProjectView(Binding<OpenProject> project, Binding<DetailPanel> selectedDetailPanel, std::function<void(const std::string&)> onAddToChat,
        Services services, QWidget* parent = nullptr);
    ~ProjectView() override;

    // False while the window's sidebar shows the version history.
    void setEditorEditable(bool isEditorEditable);
    // The window's embedded previews: with two tabs or more the console bar offers a picker of them.
    void setEmbeddedPreviewMenuActions(EmbeddedPreviewMenuActions actions);
    EmbeddedPreviewTabPicker* tabPicker() const;

    bool hasSelectedCodeTab() const { return m_hasSelectedCodeTab; }
    QWidget* appPreviewLayer() const { return m_previewLayer; }
    QWidget* sourceLayer() const { return m_sourceLayer; }
    ConsolePanel* consolePanel() const { return m_console; }
    ConsolePanelBar* consoleBar() const;
    const std::shared_ptr<ProjectWindowEnvironment>& environment() const { return m_services.environment; }
    const Observable<bool>& isConsoleExpanded() const { return m_isConsoleExpanded; }
    const Observable<double>& consolePanelHeight() const { return m_consolePanelHeight; }
    ProjectEditorView* editorView() const;
    ProjectFileList* fileList() const;
    const Observable<double>& fileListWidth() const { return m_fileListWidth; }

private:
    void projectDidChange();
    void panelDidChange();
    void buildSourcePane();
    void projectStateDidChange();
    void rebuildConsole(bool shown);
    void updateTabPicker();
    void updateProjectState();
    std::shared_ptr<AgentProjectController> controller() const;

    Binding<OpenProject> m_project;
    Binding<DetailPanel> m_selectedDetailPanel;
    std::function<void(const std::string&)> m_onAddToChat;
    Services m_services;
    bool m_isEditorEditable = true;
    bool m_hasSelectedCodeTab = false;
    Observable<double> m_consolePanelHeight { defaultConsolePanelHeight };
    Observable<bool> m_isConsoleExpanded { false };
    // The window's choice of console source; not kept across launches.
    Observable<ConsoleSource::ID> m_selectedConsoleSourceID { ConsoleSource::ID::embedded };
    Observable<double> m_fileListWidth { defaultFileListWidth };
    Observable<bool> m_isFileListExpanded { true };
    std::optional<ProjectReference> m_shownReference;
    QWidget* m_stack;
    QStackedLayout* m_layers;
    QWidget* m_previewLayer;
    QPointer<QWidget> m_sourceLayer;
    ConsolePanel* m_console = nullptr;
    EmbeddedPreviewMenuActions m_embeddedPreviewMenuActions;
    QPointer<EmbeddedPreviewTabPicker> m_tabPicker;
    QPointer<ProjectEditorView> m_editor;
    QPointer<ProjectFileList> m_fileList;
    ProjectChangeWatch* m_watch;
    ObservableSubscription m_projectWatch;
    ObservableSubscription m_panelWatch;
};

// The segmented "View" picker of the window's detail: "App Preview" or "Source Files".
class DetailPanelPicker final : public QWidget {
public:
    DetailPanelPicker(Binding<ProjectView::DetailPanel> selection, QWidget* parent = nullptr);

private:
    void refresh();

    Binding<ProjectView::DetailPanel> m_selection;
    QButtonGroup* m_group;
    ObservableSubscription m_watch;
};

} // namespace vorlix
