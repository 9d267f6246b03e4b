/*
 * Fills one child area with a code editor, a file preview or a notice, as rebuild decides. A
 * project with a classic id is edited over a retained socket connection: the editor reads the
 * connection's content through a binding, and edits go back as operations. Other projects use the
 * code binding passed in and are told apart by file path. rebuild keeps the child when its kind
 * stays the same, so m_editor and m_preview have to be null unless they are that child.
 */
#include "App/ProjectEditor/ProjectEditorView.h"

#include "AI/InApp/Tools/SwiftCodeFence.h"
#include "App/ProjectEditor/FilePreviewView.h"
#include "App/ProjectEditor/VorlixMacSourceEditor.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Service/Classic/ProjectOperation.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "SourceEditor/VorlixSourceEditor.h"
#include "UIShared/Views/ContentUnavailableView.h"

#include <QMimeDatabase>
#include <QVBoxLayout>

namespace vorlix {

ProjectEditorView::ProjectEditorView(ProjectReference project, Binding<std::string> code, std::optional<ProjectFilePath> filePath,
    bool isEditable, Services services, QWidget* parent)
    : QWidget(parent)
    , m_project(std::move(project))
    , m_code(std::move(code))
    , m_filePath(std::move(filePath))
    , m_isEditable(isEditable)
    , m_services(std::move(services))
{
    setAccessibleName(QStringLiteral("Editor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Has to come before rebuild, which reads m_classicConnection. Without a state manager or
    // session the connection stays null and a classic project shows an empty widget.
    if (const auto classic = m_project.classicProjectID(); classic && m_services.stateManager && m_services.session) {
        auto retained = m_services.stateManager->retainSocketConnection(*classic, *m_services.session);
        m_classicConnection = std::move(retained.connection);
        m_releaseClassic = std::move(retained.release);
    }
    rebuild();
}

ProjectEditorView::~ProjectEditorView()
{
    // The watches call into this view, so they go before the connection is given back. The
    // exchange makes sure the release runs only once.
    m_classicWatches.clear();
    if (auto release = std::exchange(m_releaseClassic, nullptr))
        release();
}

VorlixMacSourceEditor* ProjectEditorView::sourceEditor() const
{
    return m_editor;
}

FilePreviewView* ProjectEditorView::preview() const
{
    return m_preview;
}

bool ProjectEditorView::opensInPreview(const ProjectFilePath& path)
{
    const auto extension = path.extension();
    // A file without an extension is opened as text.
    if (!extension || extension->empty())
        return false;
    // Judged by the extension alone, as the platform's type registry would.
    static const QMimeDatabase database;
    // Only the name is matched, so file.png need not exist; it gives image/png and opens in the
    // preview. An extension the database does not know gives the default type, which the next test
    // sends to the editor, as it does not prove the file unreadable as text.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + QString::fromStdString(*extension), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return false;
    return !type.inherits(QStringLiteral("text/plain")) && type.name() != QLatin1String("text/plain");
}

void ProjectEditorView::setFile(std::optional<ProjectFilePath> filePath)
{
    if (filePath == m_filePath)
        return;
    m_filePath = std::move(filePath);
    rebuild();
}

void ProjectEditorView::setEditable(bool isEditable)
{
    if (isEditable == m_isEditable)
        return;
    m_isEditable = isEditable;
    // Without an editor the new value is just kept, and rebuild passes it to the next one it
    // makes.
    if (m_editor)
        m_editor->setEditable(isEditable);
}

void ProjectEditorView::refreshText()
{
    if (m_editor)
        m_editor->editor()->updateFromBinding();
}

void ProjectEditorView::setChild(QWidget* child)
{
    // Deleted later, so that a handler of the old child still on the stack can finish. Callers
    // have to reset m_editor or m_preview themselves when it pointed at that child.
    if (m_child)
        m_child->deleteLater();
    m_child = child;
    if (child)
        layout()->addWidget(child);
}

void ProjectEditorView::rebuild()
{
    // Tested first, so a classic project ignores the file path.
    if (m_project.classicProjectID()) {
        m_content = Content::classicEditor;
        buildClassicEditor();
        return;
    }
    if (!m_filePath) {
        m_content = Content::noFileSelected;
        m_editor = nullptr;
        m_preview = nullptr;
        auto empty = contentUnavailableView(QStringLiteral("No File Selected"), QStringLiteral("doc"));
        empty->setAccessibleName(QStringLiteral("No File Selected"));
        setChild(empty.release());
        return;
    }
    if (opensInPreview(*m_filePath)) {
        m_content = Content::preview;
        m_editor = nullptr;
        // A preview already on show takes the new file itself and goes back to its loading page.
        if (m_preview) {
            m_preview->setFile(m_project, *m_filePath);
            return;
        }
        m_preview = new FilePreviewView(m_project, *m_filePath, m_services.controller, this);
        setChild(m_preview);
        return;
    }
    // The classic case returned above, so an editor found below was made for m_code and can be
    // used again.
    m_content = Content::sourceEditor;
    m_preview = nullptr;
    const auto extension = m_filePath->extension();
    if (m_editor) {
        // Another text file: the same editor shows it in its language.
        m_editor->setFileExtension(extension);
        m_editor->editor()->updateFromBinding();
        return;
    }
    m_editor = new VorlixMacSourceEditor(m_code, extension, m_isEditable, m_services.appStateManager, this);
    setChild(m_editor);
}

void ProjectEditorView::buildClassicEditor()
{
    // Each rebuild of a classic project comes through here, so the old watches are dropped before
    // new ones are added, or a change would be handled twice.
    m_classicWatches.clear();
    const auto connection = m_classicConnection;
    if (!connection || !connection->hasReceivedInitialContent().value()) {
        // Empty until the stream has the project's content.
        m_editor = nullptr;
        setChild(new QWidget(this));
        if (connection)
            m_classicWatches.push_back(connection->hasReceivedInitialContent().observe([this](bool received) {
                // Queued because rebuild clears m_classicWatches, which would destroy this
                // subscription while its callback is still running.
                if (received)
                    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
            }));
        return;
    }
    // The binding lives on in the editor and does not keep the connection alive; once that is
    // gone, the text reads as empty.
    std::weak_ptr<EditorSocketConnection> weak = connection;
    // What the editor last wrote. The code is shown without the whitespace around it; while the
    // stream's code is that text, the text stays as typed, or a space or line typed at its end
    // would be taken away again and the editor reloaded under the cursor.
    auto typed = std::make_shared<std::optional<std::string>>();
    Binding<std::string> text(
        [weak, typed] {
            const auto alive = weak.lock();
            if (!alive)
                return std::string();
            std::string shown = stripSwiftCodeFence(alive->content().code);
            // If the user typed "let a = 1" and a line break, and the stream holds "let a = 1",
            // both are equal once stripped and the typed text is returned with its line break.
            // When the stream changes to "let a = 2" they differ, and the stream's text wins.
            if (*typed && stripSwiftCodeFence(**typed) == shown)
                return **typed;
            return shown;
        },
        [this, typed](std::string code) {
            *typed = code;
            // Called after typed is set, since applying the change may refresh the editor, which
            // reads this binding again.
            writeClassicText(std::move(code));
        });
    if (!m_editor) {
        m_editor = new VorlixMacSourceEditor(text, std::nullopt, m_isEditable, m_services.appStateManager, this);
        setChild(m_editor);
    }
    const auto refresh = [this](auto) { refreshText(); };
    // Both the server's text and local changes still under way affect the content, so either one
    // makes the editor read the binding again.
    m_classicWatches.push_back(connection->latestServerContent().observe(refresh));
    m_classicWatches.push_back(connection->speculativeChangesChanges().observe(refresh));
}

void ProjectEditorView::writeClassicText(std::string text)
{
    const auto classic = m_project.classicProjectID();
    if (!classic || !m_services.stateManager || !m_services.session)
        return;
    // One hold per write, given back when its request ends, however it ends.
    auto hold = m_services.stateManager->retainSocketConnection(*classic, *m_services.session);
    auto operation
        = ProjectOperation::setContent(std::move(text), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // The callback owns the release and touches nothing of the view, so a write can finish after
    // the view has been closed.
    hold.connection->applyChanges({ std::move(operation) }, [release = std::move(hold.release)] { release(); });
}

} // namespace vorlix
