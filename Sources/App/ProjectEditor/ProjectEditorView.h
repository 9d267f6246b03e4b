#pragma once

#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/VorlixClient.h"
#include "UIShared/Bindings/Binding.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlix {

class AgentProjectController;
class AppStateManager;
class EditorSocketConnection;
class FilePreviewView;
class ProjectStateManager;
class VorlixMacSourceEditor;

// The project's source in the detail area: for an agent project the open file in the source
// editor, or its preview when it is not text, or "No File Selected"; for a classic project a
// live editor over the project's edit stream. Main thread.
class ProjectEditorView final : public QWidget {
public:
    enum class Content { classicEditor, noFileSelected, preview, sourceEditor };

    struct Services {
        VorlixClient::Session* session = nullptr;
        std::shared_ptr<ProjectStateManager> stateManager;
        std::shared_ptr<AgentProjectController> controller;
        AppStateManager* appStateManager = nullptr;
    };

    ProjectEditorView(ProjectReference project, Binding<std::string> code, std::optional<ProjectFilePath> filePath, bool isEditable,
        Services services, QWidget* parent = nullptr);
    ~ProjectEditorView() override;

    // Chooses the content again for the open file as it is now.
    void setFile(std::optional<ProjectFilePath> filePath);
    void setEditable(bool isEditable);
    // Shows the bound text again (the open file's text changed).
    void refreshText();

    // Whether a file opens in the preview: its extension names a type of data that is not text.
    static bool opensInPreview(const ProjectFilePath& path);

    Content content() const { return m_content; }
    VorlixMacSourceEditor* sourceEditor() const;
    FilePreviewView* preview() const;
    const std::shared_ptr<EditorSocketConnection>& classicConnection() const { return m_classicConnection; }

private:
    void rebuild();
    void setChild(QWidget* child);
    void buildClassicEditor();
    void writeClassicText(std::string text);

    ProjectReference m_project;
    Binding<std::string> m_code;
    std::optional<ProjectFilePath> m_filePath;
    bool m_isEditable;
    Services m_services;
    Content m_content = Content::noFileSelected;
    QPointer<QWidget> m_child;
    QPointer<VorlixMacSourceEditor> m_editor;
    QPointer<FilePreviewView> m_preview;
    // A classic project's edit stream, held through the shared count for as long as the editor
    // lives, not only while it is on screen: the window hides the source layer while the preview
    // is chosen, and the editor keeps its text, cursor and undo across that.
    std::shared_ptr<EditorSocketConnection> m_classicConnection;
    std::function<void()> m_releaseClassic;
    std::vector<ObservableSubscription> m_classicWatches;
};

} // namespace vorlix
