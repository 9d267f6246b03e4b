/*
 * Keeps a project's file selection, open file and text edits in step with the server, and supplies
 * file previews and app icons. Selecting a single file leads from setSelectedPaths through
 * openSelectedFile to the openFile task, which ends the old text subscription and asks for the new
 * one. Typed text goes into the open file's localText and on to writeScheduler, and
 * retireLocalEdit clears it once the server reports the same text. Project content events run
 * reconcileFileSelection, which drops vanished paths and may choose another file. The coroutines
 * check the state again after suspending, since the project or its open file may have changed.
 * Scheduled writes reach the server through the send that installWriteSend sets.
 */
#include "ProjectClient/Controller/ProjectFileEditing.h"

#include "ProjectClient/Controller/AgentProjectController.h"

#include "ProjectClient/Controller/FirstSubscriptionResult.h"
#include "ProjectProtocol/LocalFiles/LocalProjectAppIconResolver.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "Base/Async/Detach.h"
#include "Base/Files/AtomicFile.h"
#include "Foundation/Observation/AsyncObservations.h"
#include "Foundation/FileTree/FileTree.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImageReader>
#include <QThread>

namespace vorlix {

namespace {

// The views bind from the event loop's thread only; anything else is a programming fault.
void requireMainThread()
{
    // Passes when no application object exists, because there is then no main thread to compare
    // with. Q_ASSERT checks nothing in builds that define QT_NO_DEBUG.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

// Builds the tree anew from the flat listing on each call. Content that has not arrived and a
// listing without entries both give an empty tree, so callers cannot tell them apart.
std::vector<ProjectFileNode> treeOf(const AgentProjectState& state)
{
    const auto content = state.projectContentState();
    if (!content || content->fileEntries.empty())
        return {};
    return ProjectFileNode::tree(content->fileEntries);
}

bool isSwiftFile(const ProjectFileNode& node)
{
    return node.hasExtension("swift");
}

// The most megabytes of pixels a received icon may decode to: the bytes come from a peer, and a
// small file can claim a huge picture.
constexpr int iconAllocationLimitMegabytes = 64;

// A whole decode, as for an icon read from disk: bytes whose header passes but whose data is
// broken give no icon rather than a broken picture.
bool decodesAsImage(const Data& bytes)
{
    // fromRawData copies nothing: the view, the buffer and the reader all lean on the caller's
    // bytes, which therefore must outlive this call. Nothing decoded leaves the function, only the
    // verdict.
    auto view = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Has to precede read(), which gives a null image when the picture needs more. At 4 bytes a
    // pixel, 5000 by 5000 pixels take 100,000,000 bytes, about 95 MB, and are refused however
    // small the file is.
    reader.setAllocationLimit(iconAllocationLimitMegabytes);
    return !reader.read().isNull();
}

// Whether some node of the tree, at any depth, has the path and passes the test.
template<class Test>
bool treeHas(const std::vector<ProjectFileNode>& nodes, const ProjectFilePath& path, const Test& test)
{
    for (const auto& node : nodes) {
        // Path and test must hold for the same node. A node with the right path that fails the
        // test does not end the search; its children and later siblings are still visited.
        if (node.path() == path && test(node))
            return true;
        if (const auto& children = node.children(); children && treeHas(*children, path, test))
            return true;
    }
    return false;
}

} // namespace

// MARK: File tree and bindings

ProjectFileEditing::ProjectFileEditing(AgentProjectController& controller, Clock& clock) : writeScheduler(clock), m_controller(controller)
{ }

// Separate from the constructor because weak_from_this() is empty until a shared_ptr owns the
// controller; a send installed while the controller is being constructed could never lock it.
void ProjectFileEditing::installWriteSend()
{
    std::weak_ptr<AgentProjectController> weak = m_controller.weak_from_this();
    writeScheduler.setSend([weak](AgentProjectID projectID, ProjectFilePath path, std::string text) -> Task<> {
        auto controller = weak.lock();
        // With the controller or the connection gone, the send ends normally: nothing is sent and
        // no exception is raised.
        if (!controller || !controller->connection.value())
            co_return;
        auto connection = controller->connection.value();
        // The strong pointer is dropped before suspending, so a slow send does not prolong the
        // controller's life. The connection stays alive through its own pointer.
        controller.reset();
        AppServerClientMessage request = AppServerClientMessage::WriteFile { std::move(projectID), std::move(path), std::move(text) };
        co_await connection->send(std::move(request));
    });
}

std::optional<AppServerFileSystemInfo> ProjectFileEditing::fileSystemInfo(const AgentProject::ID& projectID) const
{
    return m_controller.m_client->fileSystemInfo(projectID);
}

std::vector<ProjectFileNode> ProjectFileEditing::fileTree(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    return projectState ? treeOf(*projectState) : std::vector<ProjectFileNode> {};
}

ProjectFileEditing::Binding<std::set<ProjectFilePath>> ProjectFileEditing::pathSetBinding(const AgentProject::ID& projectID,
    std::function<std::set<ProjectFilePath>(AgentProjectState&)> get,
    std::function<void(AgentProjectController&, std::set<ProjectFilePath>)> set)
{
    // Both closures hold the controller weakly, so a view may keep its binding longer than the
    // controller lives. Reads then give an empty set and writes are dropped, as reads also do for
    // an unknown project.
    std::weak_ptr<AgentProjectController> weak = m_controller.weak_from_this();
    return {
        [weak, projectID, get] {
            requireMainThread();
            const auto alive = weak.lock();
            const auto projectState = alive ? alive->projectList().state(projectID) : nullptr;
            return projectState ? get(*projectState) : std::set<ProjectFilePath> {};
        },
        [weak, set](std::set<ProjectFilePath> paths) {
            requireMainThread();
            if (const auto alive = weak.lock())
                set(*alive, std::move(paths));
        },
    };
}

ProjectFileEditing::Binding<std::set<ProjectFilePath>> ProjectFileEditing::selectedPathsBinding(const AgentProject::ID& projectID)
{
    // Writing goes through setSelectedPaths rather than straight to the state, so a selection made
    // in a view also opens the file.
    return pathSetBinding(
        projectID, [](AgentProjectState& state) { return state.selectedPaths.value(); },
        [projectID](AgentProjectController& controller, std::set<ProjectFilePath> paths) {
            controller.fileEditing().setSelectedPaths(std::move(paths), projectID);
        });
}

ProjectFileEditing::Binding<std::set<ProjectFilePath>> ProjectFileEditing::expandedPathsBinding(const AgentProject::ID& projectID)
{
    // Expanding or collapsing a folder opens nothing.
    return pathSetBinding(
        projectID, [](AgentProjectState& state) { return state.expandedPaths.value(); },
        [projectID](AgentProjectController& controller, std::set<ProjectFilePath> paths) {
            if (const auto projectState = controller.projectList().state(projectID))
                projectState->expandedPaths.set(std::move(paths));
        });
}

void ProjectFileEditing::setSelectedPaths(std::set<ProjectFilePath> paths, const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    // Stored before opening, because openSelectedFile takes the selection from the state and not
    // as an argument.
    projectState->selectedPaths.set(std::move(paths));
    openSelectedFile(projectID);
}

void ProjectFileEditing::openSelectedFile(const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    // Folders are left out before counting: with the folder Sources and the file Sources/App.swift
    // both selected, one file remains and is opened.
    const auto files = filesOnly(projectState->selectedPaths.value(), treeOf(*projectState));
    // No file, only folders or several files leave the open file as it is.
    if (files.size() != 1)
        return;
    const ProjectFilePath path = *files.begin();
    // Selecting the file that is already open must not reopen it: a fresh FileContent would lose
    // the localText and the subscription of the present one.
    if (const auto& open = projectState->fileContent.value(); open && open->path.value() == path)
        return;
    // The file being left is written before anything else happens to it.
    flushPendingWrite(projectID);
    // Cancelling only requests a stop. openFile looks at the request once, after ending the old
    // subscription; a task already past that point finds out through its stillOpen check that it
    // has been overtaken.
    if (const auto& tasks = openFileTasks.value(); tasks.contains(projectID))
        tasks.at(projectID)->cancel();
    // The task owns the controller while it runs, since openFile needs it after each suspension.
    auto self = m_controller.shared_from_this();
    auto task = std::make_shared<TaskHandle>(
        [self, projectID, path](std::stop_token stop) { return self->fileEditing().openFile(projectID, path, stop); });
    openFileTasks.mutate([&](auto& tasks) { tasks.insert_or_assign(projectID, std::move(task)); });
}

std::optional<ProjectFilePath> ProjectFileEditing::openFilePath(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    // The conditional produces a new shared_ptr whose life the reference extends, so `open` owns
    // the content here and is null for an unknown project as well as for no open file.
    const auto& open = projectState ? projectState->fileContent.value() : nullptr;
    return open ? std::optional(open->path.value()) : std::nullopt;
}

ProjectFileEditing::Binding<std::string> ProjectFileEditing::fileTextBinding(const AgentProject::ID& projectID)
{
    std::weak_ptr<AgentProjectController> weak = m_controller.weak_from_this();
    return {
        [weak, projectID] {
            requireMainThread();
            const auto alive = weak.lock();
            const auto projectState = alive ? alive->projectList().state(projectID) : nullptr;
            const auto& open = projectState ? projectState->fileContent.value() : nullptr;
            // No open file reads as an empty string, the same as an open file without text;
            // openFilePath tells the two apart.
            return open ? open->text() : std::string();
        },
        [weak, projectID](std::string text) {
            requireMainThread();
            if (const auto alive = weak.lock())
                alive->fileEditing().setFileText(std::move(text), projectID);
        },
    };
}

void ProjectFileEditing::setFileText(std::string text, const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    const auto& open = projectState ? projectState->fileContent.value() : nullptr;
    if (!open)
        return;
    // Must come before scheduling: scheduleFileWrite reads the text back from the open file.
    open->localText.set(std::move(text));
    scheduleFileWrite(projectID);
}

void ProjectFileEditing::scheduleFileWrite(const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    const auto& open = projectState ? projectState->fileContent.value() : nullptr;
    if (!open)
        return;
    // The key holds project and path, so the text stays tied to the file it was typed in even when
    // another file is opened before the write goes out.
    writeScheduler.schedule(FileIdentifier { projectID, open->path.value() }, open->text(), [] {});
}

void ProjectFileEditing::flushPendingWrite(const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    const auto& open = projectState ? projectState->fileContent.value() : nullptr;
    // Without localText there is nothing of this client's to write: either nothing was typed, or
    // retireLocalEdit has already seen the server report the same text.
    if (!open || !open->localText.value())
        return;
    writeScheduler.flush(FileIdentifier { projectID, open->path.value() }, open->text());
}

// MARK: Opening a file

Task<> ProjectFileEditing::openFile(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop)
{
    // Arguments are taken by value because the coroutine outlives the call that started it. The
    // order is: end the old subscription, check for a stop, show the new file, subscribe, then
    // hand the subscription to the retirement watch.
    auto self = m_controller.shared_from_this();
    // The old file's subscription goes before the new one is asked for.
    if (const auto projectState = self->projectList().state(projectID)) {
        const auto& open = projectState->fileContent.value();
        // Copied into a pointer of its own, since the project's open file may be replaced while
        // the task waits for the subscription to end.
        auto old = open ? open->subscription.value() : nullptr;
        if (auto current = self->connection.value(); old && current)
            co_await detail::endSubscriptionQuietly(current, std::move(old));
    }
    // When openFilePath gives a path, the project's state was found too, so the state lookup in
    // the inner branch is not null.
    if (stop.stop_requested()) {
        // Only the file this task was asked for is closed; a newer one stays.
        if (self->fileEditing().openFilePath(projectID) == std::optional(path))
            self->projectList().state(projectID)->fileContent.set(nullptr);
        co_return;
    }
    // Shown before the server has answered, so the new path is visible at once and
    // openSelectedFile already treats this file as open.
    auto content = std::make_shared<FileContent>(path);
    if (const auto projectState = self->projectList().state(projectID))
        projectState->fileContent.set(content);
    // Compares the object and not the path. When the user goes from A to B and back to A, the
    // second visit has its own FileContent, and the first task for A must not take it for its own.
    // The state is looked up on each call because the project may vanish during a suspension.
    const auto stillOpen = [&] {
        const auto projectState = self->projectList().state(projectID);
        return projectState && projectState->fileContent.value() == content;
    };
    auto current = self->connection.value();
    if (!current) {
        if (stillOpen())
            content->subscription.set(nullptr);
        co_return;
    }
    // Not stopped midway: a subscription the server has granted must be given back by this task.
    std::shared_ptr<Subscription<FileTextSubscription>> subscription;
    try {
        FileTextSubscription resource { projectID, path };
        SubscriptionEventHandler<FileTextSubscription> noHandler;
        subscription = co_await current->subscribe(std::move(resource), std::move(noHandler));
    } catch (...) {
        // A failed subscription does not leave the task as an exception. The file stays open with
        // a null subscription, as it does without a connection.
        if (stillOpen())
            content->subscription.set(nullptr);
        co_return;
    }
    if (stillOpen()) {
        // Set before the watch starts, because retireLocalEdit reads the live text through
        // fileContent->subscription.
        content->subscription.set(subscription);
        // Moves content and projectID away, both of which stillOpen captures by reference, so
        // stillOpen must not be called after this.
        self->fileEditing().startLocalEditRetirement(std::move(subscription), std::move(projectID), std::move(content));
    } else if (auto now = self->connection.value()) {
        // The server granted a subscription for a file that is no longer shown. It is given back
        // in a detached task, so this one ends without waiting.
        detach(detail::endSubscriptionQuietly(std::move(now), std::move(subscription)), AgentProjectController::logger());
    }
}

// MARK: Reconciling with the file tree

void ProjectFileEditing::reconcileFileSelection(const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    // Most changes leave what is shown where it is: the kept paths are looked up in the listing
    // as it stands, and the tree is built only when another file has to be chosen.
    const auto lookUp = [&](const std::set<ProjectFilePath>& paths) {
        // Being static and const, it lets the conditional below yield a reference in both cases,
        // so the listing is not copied for a lookup.
        static const std::vector<AppServerFileEntry> none;
        const auto* content = projectState->projectContentStateInPlace();
        return ProjectFileNode::membership(content ? content->fileEntries : none, paths);
    };
    const auto openPath = [&]() -> std::optional<ProjectFilePath> {
        const auto& open = projectState->fileContent.value();
        return open ? std::optional(open->path.value()) : std::nullopt;
    };
    auto selected = projectState->selectedPaths.value();
    auto open = openPath();
    // One lookup serves expansion, selection and open file. With Sources expanded and
    // Sources/A.swift both selected and open, it asks for two paths.
    auto asked = projectState->expandedPaths.value();
    asked.insert(selected.begin(), selected.end());
    if (open)
        asked.insert(*open);
    auto membership = lookUp(asked);
    {
        std::set<ProjectFilePath> kept;
        for (const auto& path : projectState->expandedPaths.value()) {
            // Tested against folders and not mere presence: a path that is now a file loses its
            // expansion just like one that is gone.
            if (membership.folders.contains(path))
                kept.insert(path);
        }
        projectState->expandedPaths.set(std::move(kept));
    }
    // Whoever watches the expansion may have moved the selection meanwhile.
    if (projectState->selectedPaths.value() != selected || openPath() != open) {
        // Everything is read afresh, or the steps below would undo the newer selection. The
        // expanded paths are left out this time because they have been settled above.
        selected = projectState->selectedPaths.value();
        open = openPath();
        asked = selected;
        if (open)
            asked.insert(*open);
        membership = lookUp(asked);
    }
    std::set<ProjectFilePath> surviving;
    for (const auto& path : selected) {
        if (membership.present.contains(path))
            surviving.insert(path);
    }
    // The open file has vanished. A sibling is preferred, then the first Swift file, then any file
    // at all, so something is opened as long as the tree holds a file.
    if (open && !membership.present.contains(*open)) {
        const auto tree = treeOf(*projectState);
        auto replacement = siblingFileID<ProjectFileNode>(*open, tree);
        if (!replacement)
            replacement = firstFileID(tree, isSwiftFile);
        if (!replacement)
            replacement = firstFileID(tree, [](const ProjectFileNode&) { return true; });
        // Selecting the replacement also opens it. With no file left, the surviving selection is
        // stored instead.
        setSelectedPaths(replacement ? std::set { *replacement } : std::move(surviving), projectID);
        // The rest must not run: `surviving` may have been moved from, and the selection has just
        // been decided.
        return;
    }
    // Compared first because setSelectedPaths does more than store. If the selection shrinks to
    // one file other than the open one, that file is opened.
    if (surviving != projectState->selectedPaths.value())
        setSelectedPaths(std::move(surviving), projectID);
    // A default file is chosen only when nothing is selected and nothing is open. An open file
    // with an empty selection is left alone.
    if (!projectState->selectedPaths.value().empty() || projectState->fileContent.value())
        return;
    const auto tree = treeOf(*projectState);
    auto first = firstFileID(tree, isSwiftFile);
    if (!first)
        first = firstFileID(tree, [](const ProjectFileNode&) { return true; });
    if (!first)
        return;
    const auto ancestors = ancestorIDs(*first);
    // Replaces the whole expansion with the folders above the chosen file, so its row can be seen
    // in the tree. Done before selecting it.
    projectState->expandedPaths.set(std::set<ProjectFilePath>(ancestors.begin(), ancestors.end()));
    setSelectedPaths({ *first }, projectID);
}

SubscriptionEventHandler<ProjectContentSubscription> ProjectFileEditing::projectContentEventHandler(AgentProject::ID projectID)
{
    std::weak_ptr<AgentProjectController> weak = m_controller.weak_from_this();
    // The event's contents are ignored: each one triggers a full comparison with the current
    // listing, so it does not matter which change it reports.
    return [weak, projectID](const ProjectContentSubscription::Event&) {
        if (auto alive = weak.lock())
            alive->fileEditing().reconcileFileSelection(projectID);
    };
}

// MARK: File edits

void ProjectFileEditing::deleteFiles(const AgentProject::ID& projectID, std::set<ProjectFilePath> paths)
{
    // Changes nothing locally. Selection, expansion and open file follow when a content event
    // brings a listing without these paths and reconcileFileSelection runs.
    m_controller.startFireAndForgetRequest(AppServerClientMessage::DeleteFiles { projectID, std::move(paths) });
}

void ProjectFileEditing::startLocalEditRetirement(
    std::shared_ptr<Subscription<FileTextSubscription>> subscription, AgentProject::ID projectID, std::shared_ptr<FileContent> fileContent)
{
    // Detached because the watch lasts as long as the file stays open, while openFile should
    // finish. It gets the controller weakly, so watching does not keep it alive.
    detach(retireLocalEdit(std::move(subscription), m_controller.weak_from_this(), std::move(projectID), std::move(fileContent)),
        AgentProjectController::logger());
}

Task<> ProjectFileEditing::retireLocalEdit(std::shared_ptr<Subscription<FileTextSubscription>> subscription,
    std::weak_ptr<AgentProjectController> controller, AgentProject::ID projectID, std::shared_ptr<FileContent> fileContent)
{
    // Only the newest text counts: a burst of updates costs one comparison. Closing or
    // replacing the file wakes the watch too, so it ends then rather than at the old
    // subscription's next text, which may never come.
    std::weak_ptr<AgentProjectState> watchedState;
    // Held weakly so the watch does not keep a removed project's state. If the project is unknown
    // already, only the text is watched and the loop ends at its first value.
    if (auto alive = controller.lock())
        watchedState = alive->projectList().state(projectID);
    AsyncObservations<std::string> observations(
        AsyncStream<std::string>::BufferingPolicy::bufferingNewest(1), [subscription, watchedState](ObservationTracker& tracker) {
            // Read only to register the dependency; the observed value is the text alone. Without
            // this read, replacing the file would not wake the loop.
            if (const auto projectState = watchedState.lock())
                tracker.read(projectState->fileContent.changes());
            return tracker.read(subscription->observableState()).text;
        });
    auto texts = observations.makeAsyncIterator();
    while (co_await texts.next()) {
        // Locked anew in each round and released before the next wait, so the controller is owned
        // only while one text is being handled.
        auto alive = controller.lock();
        if (!alive)
            co_return;
        const auto projectState = alive->projectList().state(projectID);
        if (!projectState || projectState->fileContent.value() != fileContent)
            co_return;
        const auto& local = fileContent->localText.value();
        const auto& live = fileContent->subscription.value();
        // The values are read as they stand now, not taken from the stream. If the user typed
        // "abc" and the server reports "ab", the edit stays; once it reports "abc", the edit is
        // cleared and flushPendingWrite has nothing left to send.
        if (local && live && live->state().text == *local)
            fileContent->localText.set(std::nullopt);
    }
}

std::set<ProjectFilePath> ProjectFileEditing::filesOnly(const std::set<ProjectFilePath>& paths, const std::vector<ProjectFileNode>& tree)
{
    std::set<ProjectFilePath> kept;
    for (const auto& path : paths) {
        // Only paths known to be folders are removed. A path missing from the tree counts as a
        // file, so a selection made before the listing arrives can still be opened.
        if (!treeHas(tree, path, [](const ProjectFileNode& node) { return node.isDirectory(); }))
            kept.insert(path);
    }
    return kept;
}

// MARK: File preview

Task<std::optional<Data>> ProjectFileEditing::fetchFileData(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop)
{
    auto current = m_controller.connection.value();
    if (!current)
        co_return std::nullopt;
    std::function<std::optional<Data>(const SubscriptionTraits<FileDataSubscription>::State&)> take
        = [](const auto& state) { return state.data; };
    FileDataSubscription resource { std::move(projectID), std::move(path) };
    auto data = co_await ignoringFailure(firstSubscriptionResult<FileDataSubscription, Data>(
        std::move(current), std::move(resource), std::move(take), AgentProjectController::logger(), stop));
    // Two layers of optional become one: the outer is empty when the fetch failed, the inner when
    // the state carried no data. Callers see both as no data.
    co_return std::move(data).value_or(std::nullopt);
}

Task<std::optional<std::filesystem::path>> ProjectFileEditing::previewFilePath(
    AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop)
{
    auto self = m_controller.shared_from_this();
    if (!self->m_serverIdentity) {
        // The server runs here: the project's own file, nothing fetched or copied.
        const auto info = self->m_client->fileSystemInfo(projectID);
        co_return info ? info->lexicalAbsolutePath(path) : std::nullopt;
    }
    // Project and path are passed as copies because the target path is worked out from them
    // afterwards.
    const auto bytes = co_await self->fileEditing().fetchFileData(projectID, path, stop);
    // An empty remote file has no preview, the same result as a failed fetch.
    if (!bytes || bytes->empty())
        co_return std::nullopt;
    const auto target = self->m_fileEditing.m_previewFolder.copyPath(projectID, path);
    if (!target)
        co_return std::nullopt;
    try {
        // The copy holds project contents, so access is limited to the owner. A failed write gives
        // no path instead of an exception.
        AtomicFile::write(*target, *bytes, FileAccess::OwnerOnly);
    } catch (...) {
        co_return std::nullopt;
    }
    co_return target;
}

// MARK: App icons

std::optional<AgentAppIcon> ProjectFileEditing::appIcon(const AgentProject::ID& projectID) const
{
    // Looked up for every controller: a project of another machine normally has no folder here.
    if (auto folder = ProjectStorage::projectURL(projectID)) {
        // A local folder without an icon is not the end: the search goes on with the icon received
        // from the server.
        if (auto local = LocalProjectAppIconResolver::forFolder(*folder).appIcon())
            return local;
    }
    // Uses only what ensureIconSubscription has stored and starts nothing itself, so until that
    // has run a project without a local icon has none.
    const auto subscription = iconSubscription(projectID);
    if (!subscription)
        return std::nullopt;
    const auto* icon = subscription->state().icon();
    if (!icon)
        return std::nullopt;
    // Handed on undecoded, since this form is an archive and not a picture that decodesAsImage
    // could read.
    if (ProjectIconSubscription::isIconComposer(icon->mediaType))
        return AgentAppIcon { AgentAppIcon::IconComposerArchive { icon->data } };
    if (!decodesAsImage(icon->data))
        return std::nullopt;
    return AgentAppIcon { AgentAppIcon::Image { icon->data } };
}

std::shared_ptr<Subscription<ProjectIconSubscription>> ProjectFileEditing::iconSubscription(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    return projectState ? projectState->iconSubscription.value() : nullptr;
}

Task<std::shared_ptr<Subscription<ProjectIconSubscription>>> ProjectFileEditing::ensureIconSubscription(
    AgentProject::ID projectID, std::stop_token stop)
{
    using Made = std::shared_ptr<Subscription<ProjectIconSubscription>>;
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        co_return Made {};
    // Makes repeated calls cheap: once a subscription is stored, later calls get that one and ask
    // the server for nothing.
    if (auto existing = projectState->iconSubscription.value())
        co_return existing;
    auto current = m_controller.connection.value();
    if (!current)
        co_return Made {};
    // A remote server sends its icons over the network: the smaller form is worth asking for.
    ProjectIconSubscription resource { projectID, m_controller.m_serverIdentity.has_value() };
    auto made = co_await AgentProjectController::subscribeOrNone(std::move(current), std::move(resource), {}, std::move(stop));
    // Two overlapping calls may both subscribe; the one that finishes last is kept. The state
    // written is the one looked up before suspending, held here, never the controller.
    if (made)
        projectState->iconSubscription.set(made);
    // Null when subscribing failed. Nothing was stored in that case, so the next call tries again.
    co_return made;
}

void ProjectFileEditing::setProjectIcon(const AppIcon& icon, const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        throw StandardFileError(StandardFileError::Code::fileNoSuchFile);
    // Both checks throw before any request is made, so a caller that gets an exception knows that
    // nothing was sent.
    auto bytes = icon.imageData();
    if (!bytes)
        throw StandardFileError(StandardFileError::Code::fileReadCorruptFile);
    AppServerProjectRecord record;
    // The record carries a name along with the icon, so the current one is sent again; a project
    // whose name is not known goes out as "Project".
    record.name = projectState->projectName.value().value_or("Project");
    record.updatedAt = m_controller.m_clock->wallNow();
    record.iconData = std::move(*bytes);
    // Returns without waiting for the server, and the icon held in the project's state is not
    // touched here.
    m_controller.startFireAndForgetRequest(AppServerClientMessage::UpdateProject { projectID, std::move(record) });
}

} // namespace vorlix
