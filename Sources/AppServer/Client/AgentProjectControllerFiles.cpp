/*
 * Keeps the file side of a project together: the tree built from the project content, the selected
 * and expanded paths, the open file and its edited text. Views go through bindings that hold the
 * controller weakly. A changed selection passes from setSelectedPaths to openSelectedFile, which
 * flushes the file being left and starts a cancellable openFile task; that task ends the old
 * subscription before asking for the new one. Project content events run reconcileFileSelection,
 * which drops vanished paths and chooses another file when the open one is gone.
 */
#include "AppServer/Client/AgentProjectController.h"

#include "AppServer/Client/FirstSubscriptionResult.h"
#include "Base/Async/Detach.h"
#include "Foundation/FileTree/FileTree.h"

#include <QCoreApplication>
#include <QThread>

namespace vorlix {

namespace {

// The views bind from the event loop's thread only; anything else is a programming fault.
void requireMainThread()
{
    // Passes when there is no application object, so code run without one is not stopped. Q_ASSERT
    // disappears in builds with QT_NO_DEBUG, so nothing may rely on it to reject a call there.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

// Missing content and an empty listing give the same empty tree, so a caller cannot tell from it
// whether the content has arrived.
std::vector<ProjectFileNode> treeOf(const AgentProjectState& state)
{
    const auto content = state.projectContentState();
    if (!content || content->fileEntries.empty())
        return {};
    return ProjectFileNode::tree(content->fileEntries);
}

bool isSwiftFile(const ProjectFileNode& node)
{
    return node.path().extension() == std::optional<std::string>("swift");
}

} // namespace

// MARK: File tree and bindings

std::optional<AppServerFileSystemInfo> AgentProjectController::fileSystemInfo(const AgentProject::ID& projectID) const
{
    return m_client->fileSystemInfo(projectID);
}

// The tree is built anew on each call; a caller with several questions should keep the result and
// pass it to the two lookups below.
std::vector<ProjectFileNode> AgentProjectController::fileTree(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    return projectState ? treeOf(*projectState) : std::vector<ProjectFileNode> {};
}

// Goes through filesOnly, so what counts as a file here is what openSelectedFile counts as one.
bool AgentProjectController::isFilePath(const ProjectFilePath& path, const std::vector<ProjectFileNode>& tree)
{
    return !filesOnly({ path }, tree).empty();
}

bool AgentProjectController::fileTreeContainsPath(const ProjectFilePath& path, const std::vector<ProjectFileNode>& tree)
{
    return treeContainsID<ProjectFileNode>(path, tree);
}

// The setter is handed the controller rather than the state, so each binding decides what else a
// write sets off. Once the controller or the project is gone, the getter gives an empty set; a
// write without a controller is dropped.
AgentProjectController::Binding<std::set<ProjectFilePath>> AgentProjectController::pathSetBinding(const AgentProject::ID& projectID,
    std::function<std::set<ProjectFilePath>(AgentProjectState&)> get, std::function<void(AgentProjectController&, std::set<ProjectFilePath>)> set)
{
    std::weak_ptr<AgentProjectController> weak = weak_from_this();
    return {
        [weak, projectID, get] {
            requireMainThread();
            const auto alive = weak.lock();
            const auto projectState = alive ? alive->state(projectID) : nullptr;
            return projectState ? get(*projectState) : std::set<ProjectFilePath> {};
        },
        [weak, set](std::set<ProjectFilePath> paths) {
            requireMainThread();
            if (const auto alive = weak.lock())
                set(*alive, std::move(paths));
        },
    };
}

// A write from a view takes the full path through setSelectedPaths and may therefore open a file.
AgentProjectController::Binding<std::set<ProjectFilePath>> AgentProjectController::selectedPathsBinding(const AgentProject::ID& projectID)
{
    return pathSetBinding(
        projectID, [](AgentProjectState& state) { return state.selectedPaths.value(); },
        [projectID](AgentProjectController& controller, std::set<ProjectFilePath> paths) { controller.setSelectedPaths(std::move(paths), projectID); });
}

AgentProjectController::Binding<std::set<ProjectFilePath>> AgentProjectController::expandedPathsBinding(const AgentProject::ID& projectID)
{
    // Expanding or collapsing a folder opens nothing.
    return pathSetBinding(
        projectID, [](AgentProjectState& state) { return state.expandedPaths.value(); },
        [projectID](AgentProjectController& controller, std::set<ProjectFilePath> paths) {
            if (const auto projectState = controller.state(projectID))
                projectState->expandedPaths.set(std::move(paths));
        });
}

// The selection is stored first because openSelectedFile reads it back from the state.
void AgentProjectController::setSelectedPaths(std::set<ProjectFilePath> paths, const AgentProject::ID& projectID)
{
    const auto projectState = state(projectID);
    if (!projectState)
        return;
    projectState->selectedPaths.set(std::move(paths));
    openSelectedFile(projectID);
}

// Opens something only when the selection comes down to exactly one file. A folder selected
// together with Main.swift opens Main.swift; two selected files change nothing.
void AgentProjectController::openSelectedFile(const AgentProject::ID& projectID)
{
    const auto projectState = state(projectID);
    if (!projectState)
        return;
    const auto files = filesOnly(projectState->selectedPaths.value(), treeOf(*projectState));
    // No file, only folders or several files leave the open file as it is.
    if (files.size() != 1)
        return;
    const ProjectFilePath path = *files.begin();
    // Selecting the open file again must stop here: openFile would put a new FileContent in place
    // of the one that holds the local text.
    if (const auto& open = projectState->fileContent.value(); open && open->path.value() == path)
        return;
    // The file being left is written before anything else happens to it.
    flushPendingWrite(projectID);
    // Cancelling only requests a stop. The old task may still be suspended when the new one
    // starts, which is why openFile checks what is open after each wait.
    if (const auto& tasks = openFileTasks.value(); tasks.contains(projectID))
        tasks.at(projectID)->cancel();
    auto self = shared_from_this();
    auto task = std::make_shared<TaskHandle>([self, projectID, path](std::stop_token stop) { return self->openFile(projectID, path, stop); });
    // Replaces the cancelled handle; a plain insert would keep it, and the next cancel would miss
    // the running task.
    openFileTasks.mutate([&](auto& tasks) { tasks.insert_or_assign(projectID, std::move(task)); });
}

std::optional<ProjectFilePath> AgentProjectController::openFilePath(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    // The conditional yields a temporary shared pointer whose life the reference extends, so the
    // content stays alive to the end of the scope.
    const auto& open = projectState ? projectState->fileContent.value() : nullptr;
    return open ? std::optional(open->path.value()) : std::nullopt;
}

// Bound to the project and not to a path: both ends work on whichever file is open when they are
// called. With no file open the text reads as empty and a write is ignored.
AgentProjectController::Binding<std::string> AgentProjectController::fileTextBinding(const AgentProject::ID& projectID)
{
    std::weak_ptr<AgentProjectController> weak = weak_from_this();
    return {
        [weak, projectID] {
            requireMainThread();
            const auto alive = weak.lock();
            const auto projectState = alive ? alive->state(projectID) : nullptr;
            const auto& open = projectState ? projectState->fileContent.value() : nullptr;
            return open ? open->text() : std::string();
        },
        [weak, projectID](std::string text) {
            requireMainThread();
            if (const auto alive = weak.lock())
                alive->setFileText(std::move(text), projectID);
        },
    };
}

void AgentProjectController::setFileText(std::string text, const AgentProject::ID& projectID)
{
    const auto projectState = state(projectID);
    const auto& open = projectState ? projectState->fileContent.value() : nullptr;
    if (!open)
        return;
    // Set before scheduling, since scheduleFileWrite takes no text and reads it from the open
    // content.
    open->localText.set(std::move(text));
    scheduleFileWrite(projectID);
}

void AgentProjectController::scheduleFileWrite(const AgentProject::ID& projectID)
{
    const auto projectState = state(projectID);
    const auto& open = projectState ? projectState->fileContent.value() : nullptr;
    if (!open)
        return;
    // Keyed by project and path, so the write stays tied to this file after another one is opened.
    writeScheduler.schedule(FileIdentifier { projectID, open->path.value() }, open->text(), [] { });
}

void AgentProjectController::flushPendingWrite(const AgentProject::ID& projectID)
{
    const auto projectState = state(projectID);
    const auto& open = projectState ? projectState->fileContent.value() : nullptr;
    // Without local text the user has typed nothing that needs writing. An edit that emptied the
    // file still counts, because the test is for a value and not for its length.
    if (!open || !open->localText.value())
        return;
    writeScheduler.flush(FileIdentifier { projectID, open->path.value() }, open->text());
}

// MARK: Opening a file

Task<> AgentProjectController::openFile(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop)
{
    // Keeps the controller alive across every suspension. The ID and path are parameters by value
    // for the same reason: the coroutine frame owns them.
    auto self = shared_from_this();
    // The old file's subscription goes before the new one is asked for.
    if (const auto projectState = self->state(projectID)) {
        const auto& open = projectState->fileContent.value();
        // Copied out of the state, which may change while the ending is awaited.
        auto old = open ? open->subscription.value() : nullptr;
        if (auto current = self->connection.value(); old && current)
            co_await detail::endSubscriptionQuietly(current, std::move(old));
    }
    // Tested before the new content is put in the state, so a task overtaken during the wait above
    // does not cover the newer choice.
    if (stop.stop_requested()) {
        // Only the file this task was asked for is closed; a newer one stays.
        if (self->openFilePath(projectID) == std::optional(path))
            self->state(projectID)->fileContent.set(nullptr);
        co_return;
    }
    auto content = std::make_shared<FileContent>(path);
    if (const auto projectState = self->state(projectID))
        projectState->fileContent.set(content);
    // Compares the content object and not its path: if the same path was opened again meanwhile,
    // this task's content no longer counts as open.
    const auto stillOpen = [&] {
        const auto projectState = self->state(projectID);
        return projectState && projectState->fileContent.value() == content;
    };
    auto current = self->connection.value();
    // The file stays open with a null subscription; this task does not try again.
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
        if (stillOpen())
            content->subscription.set(nullptr);
        co_return;
    }
    // From here a granted subscription has two ways out: it is attached to the open content, or it
    // is handed back.
    if (stillOpen()) {
        content->subscription.set(subscription);
        // These moves come last, because stillOpen refers to content and projectID and cannot be
        // used after them.
        self->startLocalEditRetirement(std::move(subscription), std::move(projectID), std::move(content));
    } else if (auto now = self->connection.value()) {
        // The connection is read again, as it may have changed during the wait. Nothing here
        // depends on the outcome, so the ending is detached.
        detach(detail::endSubscriptionQuietly(std::move(now), std::move(subscription)), logger());
    }
}

// MARK: Reconciling with the file tree

void AgentProjectController::reconcileFileSelection(const AgentProject::ID& projectID)
{
    const auto projectState = state(projectID);
    if (!projectState)
        return;
    // Most changes leave what is shown where it is: the kept paths are looked up in the listing
    // as it stands, and the tree is built only when another file has to be chosen.
    const auto lookUp = [&](const std::set<ProjectFilePath>& paths) {
        static const std::vector<AppServerFileEntry> none;
        // Fetched at each call, since the state may change between two lookups. Both arms below
        // are constant lvalues, so the listing is not copied.
        const auto* content = projectState->projectContentStateInPlace();
        return ProjectFileNode::membership(content ? content->fileEntries : none, paths);
    };
    const auto openPath = [&]() -> std::optional<ProjectFilePath> {
        const auto& open = projectState->fileContent.value();
        return open ? std::optional(open->path.value()) : std::nullopt;
    };
    auto selected = projectState->selectedPaths.value();
    auto open = openPath();
    auto asked = projectState->expandedPaths.value();
    asked.insert(selected.begin(), selected.end());
    if (open)
        asked.insert(*open);
    auto membership = lookUp(asked);
    {
        std::set<ProjectFilePath> kept;
        for (const auto& path : projectState->expandedPaths.value()) {
            // A path that still exists but is no longer a folder is dropped too.
            if (membership.folders.contains(path))
                kept.insert(path);
        }
        projectState->expandedPaths.set(std::move(kept));
    }
    // Whoever watches the expansion may have moved the selection meanwhile.
    if (projectState->selectedPaths.value() != selected || openPath() != open) {
        selected = projectState->selectedPaths.value();
        open = openPath();
        // The expansion is already settled, so only the selection and the open file are asked for
        // again.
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
    if (open && !membership.present.contains(*open)) {
        const auto tree = treeOf(*projectState);
        // Candidates in order: a sibling of the lost file, the first Swift file, the first file of
        // any kind. With README.md and Main.swift and no sibling, Main.swift wins even when
        // README.md comes first.
        auto replacement = siblingFileID<ProjectFileNode>(*open, tree);
        if (!replacement)
            replacement = firstFileID(tree, isSwiftFile);
        if (!replacement)
            replacement = firstFileID(tree, [](const ProjectFileNode&) { return true; });
        setSelectedPaths(replacement ? std::set { *replacement } : std::move(surviving), projectID);
        return;
    }
    // An unchanged selection is not set again, so an ordinary content event does not run
    // openSelectedFile.
    if (surviving != projectState->selectedPaths.value())
        setSelectedPaths(std::move(surviving), projectID);
    if (!projectState->selectedPaths.value().empty() || projectState->fileContent.value())
        return;
    const auto tree = treeOf(*projectState);
    auto first = firstFileID(tree, isSwiftFile);
    if (!first)
        first = firstFileID(tree, [](const ProjectFileNode&) { return true; });
    if (!first)
        return;
    const auto ancestors = ancestorIDs(*first);
    // Replaces the whole expansion with the folders above the chosen file, so that it can be seen
    // in the tree.
    projectState->expandedPaths.set(std::set<ProjectFilePath>(ancestors.begin(), ancestors.end()));
    setSelectedPaths({ *first }, projectID);
}

// The event is not read; reconcileFileSelection takes the listing from the state.
SubscriptionEventHandler<ProjectContentSubscription> AgentProjectController::projectContentEventHandler(AgentProject::ID projectID)
{
    std::weak_ptr<AgentProjectController> weak = weak_from_this();
    return [weak, projectID](const ProjectContentSubscription::Event&) {
        if (auto alive = weak.lock())
            alive->reconcileFileSelection(projectID);
    };
}

} // namespace vorlix
