#pragma once

#include "App/ProjectWindow/DetailPanel.h"
#include "App/Projects/OpenProject.h"
#include "Base/Observation/Observable.h"
#include "Client/Session/VorlixClient.h"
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
class ProjectChangeWatch;
class ProjectEditorView;
class ProjectFileList;
class ProjectStateManager;

// The console's bar under the detail column. The console itself comes later; until then the bar
// holds its place and the leading view it is given.
class ConsolePanelBar final : public QWidget {
public:
    explicit ConsolePanelBar(QWidget* appPreviewSlotPicker = nullptr, QWidget* parent = nullptr);
};

// The detail column of a project window: the app preview or the project's source files, one
// above the other, with the console bar under both. The source side is built the first time it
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
    };

    ProjectView(Binding<OpenProject> project, Binding<DetailPanel> selectedDetailPanel, std::function<void(const std::string&)> onAddToChat,
        Services services, QWidget* parent = nullptr);
    ~ProjectView() override;

    // False while the window's sidebar shows the version history.
    void setEditorEditable(bool isEditorEditable);

    bool hasSelectedCodeTab() const { return m_hasSelectedCodeTab; }
    QWidget* appPreviewLayer() const { return m_previewLayer; }
    QWidget* sourceLayer() const { return m_sourceLayer; }
    ConsolePanelBar* consoleBar() const { return m_consoleBar; }
    ProjectEditorView* editorView() const;
    ProjectFileList* fileList() const;
    const Observable<double>& fileListWidth() const { return m_fileListWidth; }

private:
    void projectDidChange();
    void panelDidChange();
    void buildSourcePane();
    void projectStateDidChange();
    std::shared_ptr<AgentProjectController> controller() const;

    Binding<OpenProject> m_project;
    Binding<DetailPanel> m_selectedDetailPanel;
    std::function<void(const std::string&)> m_onAddToChat;
    Services m_services;
    bool m_isEditorEditable = true;
    bool m_hasSelectedCodeTab = false;
    Observable<double> m_consolePanelHeight { defaultConsolePanelHeight };
    Observable<bool> m_isConsoleExpanded { false };
    Observable<double> m_fileListWidth { defaultFileListWidth };
    Observable<bool> m_isFileListExpanded { true };
    std::optional<ProjectReference> m_shownReference;
    QStackedLayout* m_layers;
    QWidget* m_previewLayer;
    QPointer<QWidget> m_sourceLayer;
    QPointer<ConsolePanelBar> m_consoleBar;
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
