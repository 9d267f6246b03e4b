/*
 * Shows a project's file tree and turns gestures on it into file operations. The header button and
 * the context menu reach importChosenFiles through the open panel, and drops reach it through
 * takeDrops; from there a detached coroutine does the copying. Deletion takes two steps:
 * requestDeletion stores the paths and opens an alert, and its answer hands them to the controller
 * or clears them. Selection and open folders live behind the controller's bindings, so a change is
 * written there and then shown through refresh. Two tasks read the drop coordinator's streams and
 * are ended in the destructor, before the coordinator goes.
 */
#include "App/ProjectEditor/ProjectFileList.h"

#include "App/Kit/FocusedValues.h"
#include "App/ProjectEditor/ProjectFileNodeLabel.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/Alert.h"
#include "UIShared/Files/DialogFolder.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// The function-local static is built on first use, so it doesn't depend on the order in which
// globals are initialised.
const Logger& fileListLogger()
{
    static const Logger logger("Vorlix", "ProjectFileList");
    return logger;
}

// Serves as the list's payload reader while drops are accepted. A drag holding one web address and
// two local files gives two URLs, and a drag of plain text gives an empty vector.
std::vector<QUrl> fileURLs(const QMimeData& data)
{
    std::vector<QUrl> urls;
    for (const QUrl& url : data.urls()) {
        // Only files on this machine can be brought into the project.
        if (url.isLocalFile())
            urls.push_back(url);
    }
    return urls;
}

// Returns at once; the chosen items come later through the callback, which isn't called when the
// panel is cancelled.
void chooseWithOpenPanel(QWidget* parent, std::function<void(std::vector<QUrl>)> chosen)
{
    auto* dialog = new QFileDialog(parent, QStringLiteral("Add Files"), dialogStartFolder());
    // Nothing keeps the pointer after open(), so the dialog has to delete itself once it is
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // A chosen symbolic link is handed over as the link itself, not as the item it points to.
    dialog->setOption(QFileDialog::DontResolveSymlinks);
    QObject::connect(dialog, &QFileDialog::urlsSelected, dialog, [chosen](const QList<QUrl>& urls) { chosen(std::vector<QUrl>(urls.begin(), urls.end())); });
    dialog->open();
}

// The file manager selects the items when it offers the freedesktop interface; otherwise the
// folder of the first one is opened.
void revealWithFileManager(const std::vector<QUrl>& files)
{
    QStringList uris;
    for (const QUrl& url : files)
        uris.append(url.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // The calling thread waits here for up to 2000 ms. An error reply or a timeout isn't a
    // ReplyMessage, so both go on to the fallback below.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    // front() needs at least one file; revealInFileManager makes the call only with a list that
    // isn't empty.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(files.front().toLocalFile()).absolutePath()));
}

} // namespace

// The order of steps matters: the button is made before the list that takes it, and the list
// exists before updateFileManagement, the tasks and refresh use it.
ProjectFileList::ProjectFileList(AgentProject::ID projectID, std::shared_ptr<AgentProjectController> controller, bool allowsFileManagement,
    QWidget* parent, Clock& clock)
    : QWidget(parent)
    , m_projectID(std::move(projectID))
    , m_controller(std::move(controller))
    , m_allowsFileManagement(allowsFileManagement)
    , m_dropCoordinator(clock)
{
    setAccessibleName(QStringLiteral("Project Files"));
    // These are defaults. The member is public, so a caller can replace either function once the
    // object is built.
    desktop.chooseFiles = [this](std::function<void(std::vector<QUrl>)> chosen) { chooseWithOpenPanel(this, std::move(chosen)); };
    desktop.revealFiles = revealWithFileManager;

    // The button is made only if there is file-system access at this moment. Without it m_addFiles
    // stays null, which is why updateFileManagement checks the pointer.
    if (hasFileSystemAccess()) {
        m_addFiles = new QToolButton;
        m_addFiles->setAccessibleName(QStringLiteral("Add Files"));
        m_addFiles->setToolTip(QStringLiteral("Add files"));
        m_addFiles->setAutoRaise(true);
        m_addFiles->setIcon(symbolIcon(QStringLiteral("plus"), Theme(palette()).color(Theme::Role::SecondaryText)));
        // m_list isn't set yet when this is connected; it is read only on a click, which also
        // means that the target follows the tree of that moment.
        connect(m_addFiles, &QToolButton::clicked, this, [this] { addFiles(addFilesButtonTarget(m_list->rootFiles())); });
    }
    // Wraps a controller binding as the exact Binding type the list takes, forwarding get and set,
    // so that reads and writes still go to the controller's state and no second copy of it is kept
    // here.
    const auto bind = [&](auto binding) {
        return Binding<std::set<ProjectFilePath>>([get = binding.get] { return get(); }, [set = binding.set](std::set<ProjectFilePath> paths) { set(std::move(paths)); });
    };
    auto& fileEditing = m_controller->fileEditing();
    m_list = new List(bind(fileEditing.selectedPathsBinding(m_projectID)), bind(fileEditing.expandedPathsBinding(m_projectID)),
        [](const std::vector<ProjectFileNode>& nodes, const std::string& query) { return ProjectFileNode::filtered(nodes, query); },
        [](const ProjectFileNode& node, const std::string& query) { return ProjectFileNodeLabel { node, query }.label(); }, m_addFiles, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    m_list->onDelete = [this] { deleteSelection(); };
    // Edit ▸ Delete acts on the files while the tree has the keyboard focus, as the Delete key
    // does there; elsewhere in the window it is not the files' to take.
    m_menuPublisher = std::make_unique<FocusedValuePublisher>(this, [this](FocusedValues& values) {
        // Leaving deleteAction unset is how the list declines the menu command while the focus is
        // elsewhere or in the filter field.
        if (!isFocusInTree(QApplication::focusWidget()))
            return;
        // The action is handed out to the window's menu handling, so it checks that the list is
        // still there before it calls into it.
        values.deleteAction = [self = QPointer(this)] {
            if (self)
                self->deleteSelection();
        };
    });
    // Publishes again only when the focus crosses the tree's edge. Moving from one row widget to
    // another gives true on both sides and changes nothing.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (isFocusInTree(old) != isFocusInTree(now))
            m_menuPublisher->invalidate();
    });
    m_list->contextMenu = [this](const QPoint& at, std::set<ProjectFilePath> selection) {
        auto* menu = makeContextMenu(selection);
        // popup() returns without waiting for a choice, so the menu is left to delete itself when
        // it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    };
    if (hasFileSystemAccess()) {
        // The dereference relies on the access check just above. The drag callback keeps this
        // copy, so later drags resolve paths with the information taken here.
        const auto info = *m_controller->fileEditing().fileSystemInfo(m_projectID);
        m_list->setDragData([info](const ProjectFileNode& node) -> QMimeData* {
            const auto path = info.lexicalAbsolutePath(node.path());
            if (!path)
                return nullptr;
            auto* data = new QMimeData;
            data->setUrls({ QUrl::fromLocalFile(QString::fromStdString(path->string())) });
            return data;
        });
    }
    updateFileManagement();

    QPointer<ProjectFileList> self(this);
    // Both tasks get a bare pointer to a member, which holds only because the destructor ends them
    // first.
    Coordinator* coordinator = &m_dropCoordinator;
    m_dropTask = std::make_unique<TaskHandle>(this, [self, coordinator](std::stop_token stop) { return takeDrops(self, coordinator, stop); });
    m_expandTask = std::make_unique<TaskHandle>(this, [self, coordinator](std::stop_token stop) { return takeAutoExpansions(self, coordinator, stop); });
    refresh();
}

// The focus handler uses m_menuPublisher and m_list, while child widgets are deleted by the
// QWidget base after this class's members are gone. Without the disconnect a focus change during
// that deletion would reach a destroyed publisher.
ProjectFileList::~ProjectFileList()
{
    // The tree's rows go after this body, moving the focus as they do.
    disconnect(m_focusWatch);
    m_dropTask.reset();
    m_expandTask.reset();
}

// Null when no alert has been shown or the last one has been deleted, since the member is a
// QPointer.
QMessageBox* ProjectFileList::deleteConfirmation() const
{
    return m_deleteConfirmation;
}

QMessageBox* ProjectFileList::importAlert() const
{
    return m_importAlert;
}

// Asks the controller on each call and caches nothing, so the menu, the drops and the enabling of
// drops each act on the access there is at that moment.
bool ProjectFileList::hasFileSystemAccess() const
{
    return m_controller && m_controller->fileEditing().fileSystemInfo(m_projectID).has_value();
}

void ProjectFileList::setAllowsFileManagement(bool allowsFileManagement)
{
    if (allowsFileManagement == m_allowsFileManagement)
        return;
    m_allowsFileManagement = allowsFileManagement;
    updateFileManagement();
}

void ProjectFileList::updateFileManagement()
{
    // Drops need both the permission and the access. The button needs only the permission checked,
    // since it exists only where there was access.
    const bool manages = m_allowsFileManagement && hasFileSystemAccess();
    if (m_addFiles)
        m_addFiles->setEnabled(m_allowsFileManagement);
    // The coordinator and the payload reader are set and taken away together, so the list doesn't
    // hold one without the other.
    m_list->setDropCoordinator(manages ? &m_dropCoordinator : nullptr, manages ? List::PayloadReader(fileURLs) : List::PayloadReader());
}

// An unchanged tree isn't set again; only the selection and the open folders are then read anew.
// This makes refresh cheap to call after a mere change of expansion, as expand does.
void ProjectFileList::refresh()
{
    auto tree = m_controller->fileEditing().fileTree(m_projectID);
    if (tree != m_list->rootFiles())
        m_list->setRootFiles(std::move(tree));
    else
        m_list->refreshBindings();
}

ProjectFilePath ProjectFileList::addFilesButtonTarget(const std::vector<ProjectFileNode>& rootFiles)
{
    for (const auto& node : rootFiles) {
        // Only the top level is searched, so a tree whose sole "App" folder is Sources/App gives
        // the root. The name is compared as an optional, so a path without a last component simply
        // doesn't match.
        if (node.isDirectory() && node.path().lastComponent() == std::optional<std::string>("App"))
            return node.path();
    }
    return ProjectFilePath::root();
}

// A single selected folder is the target itself, and a single file gives its parent; none or
// several selected give the root. With only Sources/Main.swift selected the title names “Sources”,
// while a file at the top level gives the plain "Add Files…".
ProjectFileList::AddFilesEntry ProjectFileList::addFilesEntry(const std::set<ProjectFilePath>& selection, const std::vector<ProjectFileNode>& rootFiles)
{
    ProjectFilePath target = ProjectFilePath::root();
    if (selection.size() == 1) {
        const ProjectFilePath& only = *selection.begin();
        target = expandableNodeIDs(rootFiles).contains(only) ? only : only.parent().value_or(ProjectFilePath::root());
    }
    if (target.isRoot())
        return { QStringLiteral("Add Files\u2026"), target };
    const QString name = QString::fromStdString(target.lastComponent().value_or(target.description()));
    return { QStringLiteral("Add Files to \u201c") + name + QStringLiteral("\u201d\u2026"), target };
}

// Counts only paths that have a last component. One such path is named in the title, three give "3
// items", and none gives the general question.
QString ProjectFileList::deleteConfirmationTitle(const std::set<ProjectFilePath>& paths)
{
    std::vector<std::string> all;
    for (const auto& path : paths) {
        if (auto name = path.lastComponent())
            all.push_back(*name);
    }
    if (all.empty())
        return QStringLiteral("Move to Trash?");
    if (all.size() == 1)
        return QStringLiteral("Do you want to move \u201c") + QString::fromStdString(all.front()) + QStringLiteral("\u201d to the Trash?");
    return QStringLiteral("Do you want to move ") + QString::number(all.size()) + QStringLiteral(" items to the Trash?");
}

// The panel answers later, perhaps after the list has gone, so the callback holds a QPointer and
// reads the folder from the member only if the list is still there.
void ProjectFileList::addFiles(ProjectFilePath target)
{
    m_importTargetDirectory = target;
    QPointer<ProjectFileList> self(this);
    desktop.chooseFiles([self](std::vector<QUrl> urls) {
        if (self && self->m_importTargetDirectory)
            self->importChosenFiles(std::move(urls), *self->m_importTargetDirectory);
    });
}

void ProjectFileList::importChosenFiles(std::vector<QUrl> urls, ProjectFilePath target)
{
    // A project that has lost its file-system access meanwhile takes nothing.
    const auto info = m_controller->fileEditing().fileSystemInfo(m_projectID);
    if (!info)
        return;
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : urls) {
        // URLs from the open panel haven't passed through fileURLs, so the local-file test is made
        // here for both routes.
        if (url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
    }
    if (files.empty())
        return;
    // Not tied to the list: an import runs to its end even when the list has gone.
    detach(runImport(QPointer<ProjectFileList>(this), *info, std::move(files), target), fileListLogger());
    // The folder opens at once, without waiting for the import to finish. The root has no row of
    // its own to open.
    if (!target.isRoot())
        expand({ target });
}

// Static and with arguments taken by value, so the coroutine owns what it needs while suspended.
// The list may be deleted during the await, hence the check of self before an error is shown;
// without a list the error is dropped.
Task<> ProjectFileList::runImport(QPointer<ProjectFileList> self, AppServerFileSystemInfo info, std::vector<std::filesystem::path> files, ProjectFilePath target)
{
    try {
        co_await info.importFiles(std::move(files), std::move(target));
    } catch (const Error& error) {
        if (self)
            self->showImportError(error.displayDescription());
    } catch (const std::exception& error) {
        if (self)
            self->showImportError(error.what());
    }
}

void ProjectFileList::showImportError(std::string description)
{
    m_importError = std::move(description);
    // A second failure replaces the alert on screen, so at most one is current. deleteLater puts
    // the deletion off until control is back in the event loop.
    if (m_importAlert)
        m_importAlert->deleteLater();
    m_importAlert = makeAlert(this,
        AlertContent { .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("Import Failed"),
            .text = QString::fromStdString(*m_importError),
            .accessibleName = QStringLiteral("Import Failed"),
            .buttons = { QMessageBox::Ok },
            .lifetime = AlertContent::Lifetime::deletedOnClose })
                        .box;
    connect(m_importAlert, &QMessageBox::finished, this, [this] { m_importError.reset(); });
    m_importAlert->open();
}

// Only adds paths, so a changed size proves that something new was opened. With {A} open, adding
// {A, A/B} goes from 1 to 2 and is written; adding {A} stays at 1 and skips the write.
void ProjectFileList::expand(const std::set<ProjectFilePath>& paths)
{
    auto binding = m_controller->fileEditing().expandedPathsBinding(m_projectID);
    auto expanded = binding.get();
    const auto before = expanded.size();
    expanded.insert(paths.begin(), paths.end());
    if (expanded.size() != before)
        binding.set(std::move(expanded));
    refresh();
}

Task<> ProjectFileList::takeDrops(QPointer<ProjectFileList> self, Coordinator* coordinator, std::stop_token stop)
{
    // The coordinator is the list's own: the task is stopped before the list goes.
    while (auto drop = co_await coordinator->drops().next(stop)) {
        // A drop that arrives after access was lost is taken from the stream and discarded, and
        // the loop goes on to the next one.
        if (!self || !self->hasFileSystemAccess())
            continue;
        const ProjectFilePath target = drop->directoryPath.value_or(ProjectFilePath::root());
        if (drop->directoryPath) {
            // The ancestors are opened as well, since the folder's row can't be seen inside a
            // closed one. A drop on Sources/App/Views opens Sources and Sources/App along with
            // Views.
            std::set<ProjectFilePath> opened { *drop->directoryPath };
            for (const auto& ancestor : ancestorIDs(*drop->directoryPath))
                opened.insert(ancestor);
            self->expand(opened);
        }
        self->importChosenFiles(std::move(drop->payload), target);
    }
}

// Opens just the path that was delivered, without its ancestors, and imports nothing.
Task<> ProjectFileList::takeAutoExpansions(QPointer<ProjectFileList> self, Coordinator* coordinator, std::stop_token stop)
{
    while (auto path = co_await coordinator->pathsToAutoExpand().next(stop)) {
        if (self)
            self->expand({ *path });
    }
}

bool ProjectFileList::isFocusInTree(const QWidget* widget) const
{
    // The filter field edits its own text with the Delete key.
    const QWidget* filter = m_list->filterField();
    // isAncestorOf is false for the widget itself, so the filter field is compared directly as
    // well as by its children. A null widget, meaning that nothing has the focus, gives false.
    return widget && m_list->isAncestorOf(widget) && !(filter && (widget == filter || filter->isAncestorOf(widget)));
}

void ProjectFileList::deleteSelection()
{
    // Whatever the project allows: the confirmation still asks.
    if (const auto selected = m_controller->fileEditing().selectedPathsBinding(m_projectID).get(); !selected.empty())
        requestDeletion(selected);
}

// A new request replaces both the waiting paths and the alert still on screen. The set is taken by
// value because it is moved into the member, leaving the caller's copy intact.
void ProjectFileList::requestDeletion(std::set<ProjectFilePath> paths)
{
    if (paths.empty())
        return;
    m_pendingDeletePaths = std::move(paths);
    if (m_deleteConfirmation)
        m_deleteConfirmation->deleteLater();
    // What goes is named in full, whatever the title counts.
    QStringList names;
    for (const auto& path : m_pendingDeletePaths)
        names.append(QString::fromStdString(path.description()));
    const auto alert = makeAlert(this,
        AlertContent { .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("Move to Trash"),
            .text = deleteConfirmationTitle(m_pendingDeletePaths),
            .informativeText = QString::fromUtf8(deleteConfirmationMessage),
            .detailedText = names.join(QLatin1Char('\n')),
            .accessibleName = QStringLiteral("Move to Trash"),
            .buttons = { { QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole }, QMessageBox::Cancel },
            .lifetime = AlertContent::Lifetime::deletedOnClose });
    m_deleteConfirmation = alert.box;
    // The index follows the order of .buttons above: the destructive button comes first, Cancel
    // second.
    auto* move = alert.buttons[0];
    connect(m_deleteConfirmation, &QMessageBox::finished, this, [this, move] {
        // Only a click on the destructive button deletes. Closing the alert in another way, such
        // as with Escape, ends in cancelDeletion.
        if (m_deleteConfirmation && m_deleteConfirmation->clickedButton() == move)
            confirmDeletion();
        else
            cancelDeletion();
    });
    m_deleteConfirmation->open();
}

void ProjectFileList::confirmDeletion()
{
    // The member is emptied before the controller is called, so a repeated confirmation finds
    // nothing to delete.
    auto paths = std::exchange(m_pendingDeletePaths, {});
    if (!paths.empty())
        m_controller->fileEditing().deleteFiles(m_projectID, std::move(paths));
}

void ProjectFileList::cancelDeletion()
{
    m_pendingDeletePaths.clear();
}

void ProjectFileList::revealInFileManager(const std::set<ProjectFilePath>& paths)
{
    const auto info = m_controller->fileEditing().fileSystemInfo(m_projectID);
    if (!info)
        return;
    std::vector<QUrl> urls;
    for (const auto& path : paths) {
        // Paths that can't be turned into an absolute location are left out, and the others are
        // still shown.
        if (const auto local = info->lexicalAbsolutePath(path))
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(local->string())));
    }
    // An empty list stops here, which keeps the precondition of revealWithFileManager. The second
    // test matters because calling an empty std::function throws.
    if (!urls.empty() && desktop.revealFiles)
        desktop.revealFiles(urls);
}

// The actions capture their own copy of the selection, so they act on what was selected when the
// menu was made, even if the selection changes while it is open. The menu is a child of the list,
// and the caller decides when to delete it earlier.
QMenu* ProjectFileList::makeContextMenu(const std::set<ProjectFilePath>& selection)
{
    auto* menu = new QMenu(this);
    const QColor tint = Theme(palette()).color(Theme::Role::Text);
    if (hasFileSystemAccess()) {
        auto* reveal = menu->addAction(symbolIcon(QStringLiteral("folder"), tint), QStringLiteral("Show in Finder"));
        connect(reveal, &QAction::triggered, this, [this, selection] { revealInFileManager(selection); });
        menu->addSeparator();
        const auto entry = addFilesEntry(selection, m_list->rootFiles());
        auto* add = menu->addAction(symbolIcon(QStringLiteral("plus"), tint), entry.title);
        // Without the permission the entry stays visible but disabled; without file-system access
        // it isn't added at all.
        add->setEnabled(m_allowsFileManagement);
        connect(add, &QAction::triggered, this, [this, target = entry.target] { addFiles(target); });
    }
    // Delete depends on the selection and not on file-system access, so for a project without
    // access it can be the menu's only entry.
    if (!selection.empty()) {
        menu->addSeparator();
        auto* remove = menu->addAction(symbolIcon(QStringLiteral("trash"), tint), QStringLiteral("Delete"));
        remove->setEnabled(m_allowsFileManagement);
        connect(remove, &QAction::triggered, this, [this, selection] { requestDeletion(selection); });
    }
    return menu;
}

} // namespace vorlix
