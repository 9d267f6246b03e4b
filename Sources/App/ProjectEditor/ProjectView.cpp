/*
 * Keeps a stack of two layers, preview and source, in step with two bindings: the open project and
 * the chosen panel. A new project reference drops the source layer with its editor and file list,
 * rebuilds the console around the stack and then applies the panel choice again, which builds the
 * source widgets when that panel is first chosen. Changes in the project's state take another path
 * and refresh the existing editor and list in place. The stack and its preview layer are kept
 * throughout, while the console is replaced with each project.
 */
#include "App/ProjectEditor/ProjectView.h"

#include "App/Console/ConsolePanel.h"
#include "App/Preview/EmbeddedPreviewTabPicker.h"
#include "App/ProjectEditor/ProjectEditorView.h"
#include "App/ProjectEditor/ProjectFileList.h"
#include "App/State/ProjectChangeWatch.h"
#include "App/State/ProjectStateManager.h"
#include "App/State/ProjectWindowEnvironment.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "UIShared/Controls/ResizablePanel.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlix {

ProjectView::ProjectView(Binding<OpenProject> project, Binding<DetailPanel> selectedDetailPanel, std::function<void(const std::string&)> onAddToChat,
    Services services, QWidget* parent)
    : QWidget(parent)
    , m_project(std::move(project))
    , m_selectedDetailPanel(std::move(selectedDetailPanel))
    , m_onAddToChat(std::move(onAddToChat))
    , m_services(std::move(services))
{
    setAccessibleName(QStringLiteral("Project Detail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Later code uses the environment without a null check, so one has to exist from here on.
    if (!m_services.environment)
        m_services.environment = std::make_shared<ProjectWindowEnvironment>();
    m_services.environment->setSelectedSourceID(Binding<ConsoleSource::ID>::of(m_selectedConsoleSourceID));
    auto* stack = new QWidget(this);
    m_stack = stack;
    m_layers = new QStackedLayout(stack);
    // The app preview itself comes with the simulator panes; its layer holds the place.
    m_previewLayer = new QWidget(stack);
    m_previewLayer->setAccessibleName(QStringLiteral("App Preview"));
    m_layers->addWidget(m_previewLayer);
    column->addWidget(stack, 1);

    m_watch = new ProjectChangeWatch(m_services.stateManager, ProjectChangeWatch::Draft::ignored, [this] { projectStateDidChange(); }, this);
    m_watch->setWatchesFiles(true);
    m_projectWatch = m_project.observe([this] { projectDidChange(); });
    m_panelWatch = m_selectedDetailPanel.observe([this] { panelDidChange(); });
    // Brings the view to the present project and panel. It comes last because the handlers use the
    // stack, the layers and m_watch without checks.
    projectDidChange();
}

ProjectView::~ProjectView() = default;

ProjectEditorView* ProjectView::editorView() const
{
    return m_editor;
}

ProjectFileList* ProjectView::fileList() const
{
    return m_fileList;
}

// Null for a project without a reference or when there is no state manager. Nothing is cached:
// each call resolves the reference again, starting from the state manager's own controller.
std::shared_ptr<AgentProjectController> ProjectView::controller() const
{
    const auto project = m_project.get();
    const auto* reference = project.reference();
    if (!reference || !m_services.stateManager)
        return nullptr;
    return AgentProjectController::resolve(*reference, m_services.stateManager->agentProjectController());
}

void ProjectView::projectDidChange()
{
    const auto project = m_project.get();
    const auto* reference = project.reference();
    const std::optional<ProjectReference> shown = reference ? std::optional(*reference) : std::nullopt;
    // Done before the early return, so the watch is given the new project value even when its
    // reference is the same as before.
    m_watch->watch(project);
    // Two empty references are equal too. A view created without a project returns here: no
    // console is built, the stack stays directly in the column, and the preview, its first widget,
    // is current.
    if (shown == m_shownReference)
        return;
    m_shownReference = shown;
    // Another project gets a source side of its own.
    if (m_sourceLayer)
        m_sourceLayer->deleteLater();
    // deleteLater() frees the old layer only once control is back in the event loop. The pointers
    // are cleared by hand so that panelDidChange() below cannot pick the old layer meanwhile.
    m_sourceLayer = nullptr;
    m_editor = nullptr;
    m_fileList = nullptr;
    // Lets the source pane be built again for the new project. If the source panel is already
    // chosen, panelDidChange() at the end builds it at once.
    m_hasSelectedCodeTab = false;
    if (shown) {
        m_sourceLayer = new QWidget(this);
        m_sourceLayer->setAccessibleName(QStringLiteral("Source Files"));
        m_sourceLayer->setMinimumHeight(200);
        auto* layout = new QVBoxLayout(m_sourceLayer);
        layout->setContentsMargins(0, 0, 0, 0);
        m_layers->addWidget(m_sourceLayer);
    }
    rebuildConsole(shown.has_value());
    updateProjectState();
    panelDidChange();
}

ConsolePanelBar* ProjectView::consoleBar() const
{
    return m_console ? m_console->bar() : nullptr;
}

// Takes the stack out of wherever it is, the old console or the column, then puts it back alone or
// as the content of a new console. The stack itself is reused, so the layers in it survive.
void ProjectView::rebuildConsole(bool shown)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (m_console) {
        // The layers outlive the console of the project before.
        m_stack->setParent(this);
        column->removeWidget(m_console);
        // The exchange sets the member to null before the delete runs, so consoleBar() and
        // consolePanel() never hand out a console that is being destroyed.
        delete std::exchange(m_console, nullptr);
    } else {
        // Without a console the stack sits in the column itself and has to leave it before it is
        // placed anew.
        column->removeWidget(m_stack);
    }
    if (!shown) {
        column->addWidget(m_stack, 1);
        // setParent() hides a widget, so a stack taken from a console must be shown again.
        m_stack->show();
        return;
    }
    // The bar holds the picker for its life; it shows only while there are two tabs or more.
    m_tabPicker = new EmbeddedPreviewTabPicker(m_embeddedPreviewMenuActions);
    m_tabPicker->setObjectName(QStringLiteral("console-app-preview-picker"));
    m_tabPicker->setToolTip(QStringLiteral("App Preview"));
    m_tabPicker->setAutoRaise(true);
    // Expansion and height belong to this view, so the console of the next project opens the way
    // the last one was left.
    m_console = new ConsolePanel(m_stack, m_tabPicker, Binding<bool>::of(m_isConsoleExpanded), Binding<double>::of(m_consolePanelHeight),
        m_onAddToChat, m_services.environment, this);
    column->addWidget(m_console, 1);
    m_stack->show();
    updateTabPicker();
}

void ProjectView::setEmbeddedPreviewMenuActions(EmbeddedPreviewMenuActions actions)
{
    // Kept even when there is no picker yet; rebuildConsole() applies the stored actions to the
    // picker it creates.
    m_embeddedPreviewMenuActions = std::move(actions);
    updateTabPicker();
}

EmbeddedPreviewTabPicker* ProjectView::tabPicker() const
{
    // isHidden() tells whether the picker itself was hidden, not whether it is on screen, so it is
    // returned even before the window is shown.
    return m_tabPicker && !m_tabPicker->isHidden() ? m_tabPicker.data() : nullptr;
}

void ProjectView::updateTabPicker()
{
    if (!m_tabPicker)
        return;
    // One tab hides the picker, which then keeps its previous actions; two tabs hand it the new
    // ones before it appears.
    const bool shown = m_embeddedPreviewMenuActions.tabs.size() >= 2;
    if (shown)
        m_tabPicker->setActions(m_embeddedPreviewMenuActions);
    m_tabPicker->setVisible(shown);
}

void ProjectView::updateProjectState()
{
    const auto project = m_project.get();
    const auto projectID = project.agentProjectID();
    const auto agentController = controller();
    // Setting null when the ID or the controller is absent clears the state left by the project
    // before.
    m_services.environment->agentProjectState.set(
        projectID && agentController ? agentController->projectList().state(*projectID) : nullptr);
}

void ProjectView::panelDidChange()
{
    // Without a source layer, so without a project, the preview is shown even if the binding says
    // source files; the binding itself is not changed.
    const bool source = m_selectedDetailPanel.get() == DetailPanel::sourceFiles && m_sourceLayer;
    // Runs once per source layer: going to the preview and back finds the flag set and reuses the
    // pane.
    if (source && !m_hasSelectedCodeTab) {
        m_hasSelectedCodeTab = true;
        buildSourcePane();
    }
    // Both layers stay built; the one not chosen is out of sight and takes no input.
    m_layers->setCurrentWidget(source ? static_cast<QWidget*>(m_sourceLayer) : m_previewLayer);
}

void ProjectView::buildSourcePane()
{
    const auto project = m_project.get();
    const auto* reference = project.reference();
    if (!reference || !m_sourceLayer)
        return;
    const ProjectEditorView::Services editorServices { m_services.session, m_services.stateManager, controller(), m_services.appStateManager };
    // The cast relies on projectDidChange() having given the layer a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(m_sourceLayer->layout());
    const auto projectID = reference->agentProjectID();
    const auto agentController = controller();
    if (!projectID || !agentController) {
        // A classic project: the editor alone, editable as the window says.
        m_editor = new ProjectEditorView(*reference, Binding<std::string>([] { return std::string(); }, [](std::string) { }), std::nullopt,
            m_isEditorEditable, editorServices, m_sourceLayer);
        layout->addWidget(m_editor);
        return;
    }
    auto& fileEditing = agentController->fileEditing();
    auto text = fileEditing.fileTextBinding(*projectID);
    // The text binding is made for the project, while the path names the file open right now. When
    // another file is opened, projectStateDidChange() moves this same editor to it.
    m_editor = new ProjectEditorView(*reference, Binding<std::string>(text.get, text.set), fileEditing.openFilePath(*projectID), false,
        editorServices, m_sourceLayer);
    m_fileList = new ProjectFileList(*projectID, agentController, m_isEditorEditable, m_sourceLayer);
    auto* divider = new QFrame(m_sourceLayer);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    // The list starts 260 wide and may be dragged between 220 and 300. Width and expansion are
    // members of the view, so they carry over to the pane of the next project.
    auto* panel = new ResizablePanel(ResizablePanelModifier::Edge::Trailing, m_editor, m_fileList, divider, Binding<double>::of(m_fileListWidth),
        Binding<bool>::of(m_isFileListExpanded),
        ResizablePanelModifier::Options { fileListMinimumWidth, fileListMaximumWidth, false, true }, m_sourceLayer);
    layout->addWidget(panel);
}

void ProjectView::projectStateDidChange()
{
    updateProjectState();
    const auto project = m_project.get();
    const auto projectID = project.agentProjectID();
    const auto agentController = controller();
    if (m_fileList)
        m_fileList->refresh();
    // Needs both an agent project and its controller; a classic project's editor is left as it is.
    // The open file may have changed with the state, so the path is passed on before the text is
    // refreshed.
    if (m_editor && projectID && agentController) {
        m_editor->setFile(agentController->fileEditing().openFilePath(*projectID));
        m_editor->refreshText();
    }
}

void ProjectView::setEditorEditable(bool isEditorEditable)
{
    if (isEditorEditable == m_isEditorEditable)
        return;
    // Stored even when no source pane exists yet, since buildSourcePane() reads it when it creates
    // the list or a classic editor.
    m_isEditorEditable = isEditorEditable;
    // An agent project's files stay read-only; its list's file management follows the window.
    if (m_fileList)
        m_fileList->setAllowsFileManagement(isEditorEditable);
    else if (m_editor)
        m_editor->setEditable(isEditorEditable);
}

// A click writes to the binding, and the checked button follows the binding through refresh(), so
// a choice made elsewhere shows here too.
DetailPanelPicker::DetailPanelPicker(Binding<ProjectView::DetailPanel> selection, QWidget* parent)
    : QWidget(parent)
    , m_selection(std::move(selection))
    , m_group(new QButtonGroup(this))
{
    setAccessibleName(QStringLiteral("View"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QColor tint = Theme(palette()).color(Theme::Role::Text);
    const auto add = [&](const QString& title, const QString& symbol, ProjectView::DetailPanel panel) {
        auto* button = new QToolButton(this);
        button->setText(title);
        button->setAccessibleName(title);
        button->setIcon(symbolIcon(symbol, tint));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        // The panel's enum value serves as the button's ID, which lets the click handler and
        // refresh() convert by a plain cast.
        m_group->addButton(button, static_cast<int>(panel));
        row->addWidget(button);
    };
    add(QStringLiteral("App Preview"), QStringLiteral("iphone"), ProjectView::DetailPanel::appPreview);
    add(QStringLiteral("Source Files"), QStringLiteral("curlybraces"), ProjectView::DetailPanel::sourceFiles);
    // idClicked comes from clicks and not from setChecked(), so refresh() does not write back to
    // the binding.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { m_selection.set(static_cast<ProjectView::DetailPanel>(id)); });
    m_watch = m_selection.observe([this] { refresh(); });
    refresh();
}

void DetailPanelPicker::refresh()
{
    // The group is exclusive by default, so checking one button unchecks the other. A value
    // without a button changes nothing.
    if (auto* button = m_group->button(static_cast<int>(m_selection.get())))
        button->setChecked(true);
}

} // namespace vorlix
