/*
 * Runs a project controller against an app server in the same process, once over an in-memory
 * transport, and checks how it opens, edits, reconciles and previews files and asks the server
 * questions. The rig records the messages that reach the server: a test starts an action, spins
 * until a state or message appears, then compares subscriptions and their order. Selecting a file
 * leads to an open file and its text subscription; an edit waits in the write scheduler until the
 * file is left. Open files and watches have to end before the server does, so the open file is
 * cleared first.
 */
#include "AppServerTestSupport.h"
#include "AppServer/Sync/ProjectOpening.h"
#include "AppServer/Sync/ServiceProjectList.h"
#include "ControllerClientRig.h"
#include "RelayTestSupport.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "AppServer/Connection/AppServerBridge.h"
#include "ProjectClient/Connection/RemoteAppClient.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "Foundation/FileTree/FileTree.h"
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ShareAndRemixSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "Base/Files/AppPaths.h"
#include "Base/JSON/JSONCodec.h"
#include "Support/AppServer/InMemoryTransport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace vorlix {
namespace {

using test::answerNothing;
using test::awaitTask;
using test::ChangeLog;
using test::ClientRig;
using test::named;
using test::Notified;
using test::lastSent;
using test::listed;
using test::refuse;
using test::Refused;
using test::sentCount;
using test::ServerFixture;
using test::settle;
using test::showListing;
using test::spinUntil;
using test::subscribeRequest;
using Controller = AgentProjectController;
using ConnectionID = AppServer::ConnectionID;

using ContentState = SubscriptionTraits<ProjectContentSubscription>::State;

std::set<ProjectFilePath> paths(std::initializer_list<const char*> texts)
{
    std::set<ProjectFilePath> result;
    for (const char* text : texts)
        result.insert(ProjectFilePath(text));
    return result;
}

// The file-text subscriptions that reached the server, by path, and their identifiers.
struct FileTextRequests {
    // Both lists are filled together, so `paths[i]` and `ids[i]` belong to the same request, in
    // order of arrival.
    std::vector<std::string> paths;
    std::vector<AppServerSubscriptionID> ids;
};
// Scans the whole record each time, so requests that have ended stay in the result and an index
// keeps its meaning: `ids[2]` is the third file-text request recorded, and a count only grows.
FileTextRequests fileTextRequests(const ClientRig& rig)
{
    FileTextRequests found;
    for (const auto& r : rig.received) {
        const auto subscribe = subscribeRequest(r.message);
        if (!subscribe || subscribe->kind != "fileText")
            continue;
        const auto resource = JSONDecoder().decode<FileTextSubscription>(subscribe->payload);
        found.paths.push_back(resource.path.rawValue());
        found.ids.push_back(subscribe->subscriptionID);
    }
    return found;
}

// True once an unsubscribe for this identifier has arrived, whenever that was; where the order
// counts, a test has to walk the record itself.
bool wasUnsubscribed(const ClientRig& rig, const AppServerSubscriptionID& id)
{
    return std::any_of(rig.received.begin(), rig.received.end(), [&](const auto& r) {
        const auto* ended = std::get_if<AppServerClientMessage::UnsubscribeResource>(&r.message.value);
        return ended && ended->subscriptionID == id;
    });
}

// A connected controller of project "p", whose files exist on disk and whose listing is the
// one the test shows; nothing is selected or open.
struct FilesRig : ClientRig {
    const AgentProject::ID id { "p" };
    std::filesystem::path folder;
    // Project and files are in place before `start()`, so the server begins with them on disk. An
    // entry ending in a slash is a folder and has to come before its files: "Sources/" first, then
    // "Sources/a.swift", because opening an output stream creates no missing folder and would fail
    // without a word. The same entries are then shown as the listing, so disk and tree agree from
    // the start.
    explicit FilesRig(const std::vector<std::string>& entries)
    {
        addProject("p", named("Pea"));
        folder = f.server->agentProvisioning().projectDirectoryURL(id);
        std::filesystem::create_directories(folder);
        for (const auto& text : entries) {
            if (text.ends_with('/'))
                std::filesystem::create_directories(folder / text);
            else
                std::ofstream(folder / text) << "text of " << text;
        }
        start();
        EXPECT_TRUE(loaded());
        showListing(state(), entries);
    }
    // Closing the open file ends its echo watch before the server goes.
    ~FilesRig()
    {
        // This body runs before the base class is torn down, so the controller and server still
        // exist. The state is looked up again and tested because a rig whose project never loaded
        // has none.
        if (auto projectState = controller->projectList().state(id))
            projectState->fileContent.set(nullptr);
        settle();
    }
    AgentProjectState& state() { return *controller->projectList().state(id); }
    std::optional<std::string> openPath() const
    {
        const auto open = controller->fileEditing().openFilePath(id);
        return open ? std::optional(open->rawValue()) : std::nullopt;
    }
};

// MARK: Opening files

TEST(AgentProjectControllerFilesIntegrationTests, ANewerOpenWinsAndTheOlderOnesLateSubscriptionIsGivenBackAtOnce)
{
    FilesRig rig({ "a.txt", "b.txt" });
    auto& controller = *rig.controller;
    // Nothing runs the event loop between the two selections, so the open of a.txt is still under
    // way when b.txt takes its place. The request for a.txt reaches the server all the same and is
    // the one that has to be given back.
    controller.fileEditing().setSelectedPaths(paths({ "a.txt" }), rig.id);
    controller.fileEditing().setSelectedPaths(paths({ "b.txt" }), rig.id);
    ASSERT_TRUE(spinUntil([&] {
        const auto& open = rig.state().fileContent.value();
        return open && open->subscription.value() && fileTextRequests(rig).ids.size() == 2 && wasUnsubscribed(rig, fileTextRequests(rig).ids[0]);
    }));
    // Gives a late answer for a.txt the chance to replace b.txt before the path is checked.
    settle();
    EXPECT_EQ(rig.openPath(), std::optional<std::string>("b.txt"));
    const auto requests = fileTextRequests(rig);
    EXPECT_EQ(requests.paths, (std::vector<std::string> { "a.txt", "b.txt" }));
    EXPECT_FALSE(wasUnsubscribed(rig, requests.ids[1]));

    // Opening another file gives the old subscription back before asking for the new one.
    controller.fileEditing().setSelectedPaths(paths({ "a.txt" }), rig.id);
    ASSERT_TRUE(spinUntil([&] { return fileTextRequests(rig).ids.size() == 3; }));
    // One walk over the record keeps the order of arrival. The third request, `ids[2]`, is for
    // a.txt again but with an identifier of its own, so the first one, long ended, does not match.
    std::vector<std::string> order;
    for (const auto& r : rig.received) {
        if (const auto* ended = std::get_if<AppServerClientMessage::UnsubscribeResource>(&r.message.value); ended && ended->subscriptionID == requests.ids[1])
            order.push_back("unsubscribe b");
        if (const auto subscribe = subscribeRequest(r.message); subscribe && subscribe->subscriptionID == fileTextRequests(rig).ids[2])
            order.push_back("subscribe a");
    }
    EXPECT_EQ(order, (std::vector<std::string> { "unsubscribe b", "subscribe a" }));
}

TEST(AgentProjectControllerFilesIntegrationTests, OfflineAFileOpensWithoutASubscription)
{
    ClientRig rig;
    rig.startOffline();
    ASSERT_TRUE(rig.loaded());
    const AgentProject::ID id("p");
    awaitTask(rig.controller->beginEditorObservation(id));
    rig.controller->fileEditing().setSelectedPaths(paths({ "Sources/App.swift" }), id);
    ASSERT_TRUE(spinUntil([&] { return rig.controller->fileEditing().openFilePath(id) == std::optional(ProjectFilePath("Sources/App.swift")); }));
    settle();
    // The file content exists, but its subscription is null: with no connection there is no server
    // to ask.
    EXPECT_FALSE(rig.controller->projectList().state(id)->fileContent.value()->subscription.value());
}

// MARK: Selection and editing

TEST(AgentProjectControllerFilesIntegrationTests, ASelectionOpensAFileOnlyWhenItNamesExactlyOneFile)
{
    FilesRig rig({ "Sources/", "Sources/a.swift", "Sources/b.swift", "README.md" });
    auto selection = rig.controller->fileEditing().selectedPathsBinding(rig.id);
    struct Step {
        const char* what;
        std::set<ProjectFilePath> selected;
        std::optional<std::string> open;
        // The running total of file-text requests after the step, not the number it adds, since
        // the steps share one rig and each begins where the last one ended.
        std::size_t subscribes;
    };
    // Only the files in a selection are counted: Sources with Sources/b.swift holds one file and
    // opens it, while a.swift with b.swift holds two and changes nothing. Gone.swift is not in the
    // tree, so nothing marks it as a folder.
    const Step steps[] = {
        { "one file opens", paths({ "README.md" }), "README.md", 1 },
        { "the same again starts nothing", paths({ "README.md" }), "README.md", 1 },
        { "two files change nothing", paths({ "Sources/a.swift", "Sources/b.swift" }), "README.md", 1 },
        { "a folder alone changes nothing", paths({ "Sources" }), "README.md", 1 },
        { "a folder and a file open the file", paths({ "Sources", "Sources/b.swift" }), "Sources/b.swift", 2 },
        { "a path not in the tree counts as a file", paths({ "Gone.swift" }), "Gone.swift", 3 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto task = rig.controller->openFileTasks.value().contains(rig.id) ? rig.controller->openFileTasks.value().at(rig.id) : nullptr;
        selection.set(step.selected);
        EXPECT_EQ(selection.get(), step.selected);
        // For a step that should start nothing this total already holds, so the wait returns at
        // once; the `settle()` after it is what gives an unwanted request time to show up.
        ASSERT_TRUE(spinUntil([&] { return fileTextRequests(rig).paths.size() == step.subscribes; }));
        settle();
        EXPECT_EQ(rig.openPath(), step.open);
        // While the total stays at 1, the second to fourth steps have to leave the very same task
        // object in place; this catches an open that was started again without a new request. The
        // first step has no earlier task to compare, and the last two really open a file.
        if (step.subscribes == 1 && task) {
            EXPECT_EQ(rig.controller->openFileTasks.value().at(rig.id), task);
        }
    }
    // Expanding opens nothing.
    rig.controller->fileEditing().expandedPathsBinding(rig.id).set(paths({ "Sources" }));
    EXPECT_EQ(rig.state().expandedPaths.value(), paths({ "Sources" }));
    settle();
    EXPECT_EQ(fileTextRequests(rig).paths.size(), 3u);

    // Bindings of an unknown project read empty and ignore writes; the tree is empty too.
    const AgentProject::ID unknown("unknown");
    rig.controller->fileEditing().selectedPathsBinding(unknown).set(paths({ "a" }));
    EXPECT_TRUE(rig.controller->fileEditing().selectedPathsBinding(unknown).get().empty());
    EXPECT_EQ(rig.controller->fileEditing().fileTextBinding(unknown).get(), "");
    EXPECT_TRUE(rig.controller->fileEditing().fileTree(unknown).empty());
    // A server in this process gives direct access to the files.
    ASSERT_TRUE(rig.controller->fileEditing().fileSystemInfo(rig.id));
    EXPECT_EQ(rig.controller->fileEditing().fileSystemInfo(rig.id)->projectID, rig.id);
}

TEST(AgentProjectControllerFilesIntegrationTests, LeavingAnEditedFileWritesItBeforeTheNextFileIsSubscribed)
{
    FilesRig rig({ "a.swift", "b.swift" });
    // What the server had been asked to write when the next file's subscription reached it.
    std::optional<std::string> writtenAtSubscribe;
    std::optional<std::string> written;
    // A returned task takes the message over, so the write is noted and answered without touching
    // the disk; returning nothing passes the message on to the server.
    rig.script = [&](const AppServerClientMessage& message, const ConnectionID&) -> std::optional<Task<>> {
        if (const auto* write = std::get_if<AppServerClientMessage::WriteFile>(&message.value)) {
            written = write->path.rawValue() + ": " + write->content;
            return answerNothing();
        }
        // Freezes what had been written at the moment the request for b.swift arrives. A write
        // that came later would leave "nothing" here, which the final state alone could not show.
        if (auto subscribe = subscribeRequest(message); subscribe && subscribe->kind == "fileText"
            && JSONDecoder().decode<FileTextSubscription>(subscribe->payload).path == ProjectFilePath("b.swift"))
            writtenAtSubscribe = written.value_or("nothing");
        return std::nullopt;
    };
    auto text = rig.controller->fileEditing().fileTextBinding(rig.id);
    // Typing with no file open is dropped.
    text.set("lost");
    EXPECT_FALSE(rig.controller->writeScheduler.hasPendingWrite(FileIdentifier { rig.id, ProjectFilePath("a.swift") }));
    EXPECT_EQ(text.get(), "");

    rig.controller->fileEditing().setSelectedPaths(paths({ "a.swift" }), rig.id);
    // Text set with no file open is dropped, as just shown, so the edit waits until a.swift is
    // open and subscribed.
    ASSERT_TRUE(spinUntil([&] { return rig.state().fileContent.value() && rig.state().fileContent.value()->subscription.value(); }));
    text.set("edited");
    EXPECT_EQ(text.get(), "edited");
    EXPECT_TRUE(rig.controller->writeScheduler.hasPendingWrite(FileIdentifier { rig.id, ProjectFilePath("a.swift") }));
    rig.controller->fileEditing().setSelectedPaths(paths({ "b.swift" }), rig.id);
    ASSERT_TRUE(spinUntil([&] { return writtenAtSubscribe.has_value(); }));
    EXPECT_EQ(writtenAtSubscribe, std::optional<std::string>("a.swift: edited"));
    EXPECT_FALSE(rig.controller->writeScheduler.hasPendingWrite(FileIdentifier { rig.id, ProjectFilePath("a.swift") }));
}

TEST(AgentProjectControllerFilesIntegrationTests, AnEditedFileIsOnDiskByTheTimeTheNextFileIsSubscribed)
{
    FilesRig rig({ "a.swift", "b.swift" });
    // What a.swift held on disk when the server was asked for b.swift; the server writes for real.
    std::optional<std::string> onDiskAtSubscribe;
    // Only looks, and passes the messages on by returning nothing. The file is read before the
    // server gets the request for b.swift, so the text found there was written earlier and not as
    // a result of it.
    rig.script = [&](const AppServerClientMessage& message, const ConnectionID&) -> std::optional<Task<>> {
        if (auto subscribe = subscribeRequest(message); subscribe && subscribe->kind == "fileText"
            && JSONDecoder().decode<FileTextSubscription>(subscribe->payload).path == ProjectFilePath("b.swift"))
            onDiskAtSubscribe = test::readFile(rig.folder / "a.swift");
        return std::nullopt;
    };
    rig.controller->fileEditing().setSelectedPaths(paths({ "a.swift" }), rig.id);
    ASSERT_TRUE(spinUntil([&] { return rig.state().fileContent.value() && rig.state().fileContent.value()->subscription.value(); }));
    rig.controller->fileEditing().fileTextBinding(rig.id).set("let edited = true\n");
    rig.controller->fileEditing().setSelectedPaths(paths({ "b.swift" }), rig.id);
    ASSERT_TRUE(spinUntil([&] { return onDiskAtSubscribe.has_value(); }));
    EXPECT_EQ(onDiskAtSubscribe, std::optional<std::string>("let edited = true\n"));
    ASSERT_TRUE(spinUntil([&] { return rig.openPath() == std::optional<std::string>("b.swift"); }));
    // The second file's subscription is in place before the rig closes it.
    ASSERT_TRUE(spinUntil([&] { return rig.state().fileContent.value() && rig.state().fileContent.value()->subscription.value(); }));
}

// MARK: Reconciliation with the file tree

TEST(AgentProjectControllerFilesIntegrationTests, AChangedListKeepsSelectionExpansionAndTheOpenFileConsistent)
{
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        // `selected`, `expanded` and `open` are the state before the new list arrives; the `want`
        // fields are the state after it.
        std::set<ProjectFilePath> selected, expanded;
        std::optional<std::string> open;
        std::set<ProjectFilePath> wantSelected, wantExpanded;
        std::optional<std::string> wantOpen;
    };
    // When the open file is gone its folder is searched first: of a, b and c without b the next is
    // c, and without c the one before is b. With no file left there, the tree is searched breadth
    // first: top.md is higher but no swift file, and M/mid.swift at depth two beats M/N/deep.swift
    // at depth three. Only the first list also expands the ancestors of its choice; T/b.swift is
    // selected while T stays closed. A file that stays open is not added to the selection, as
    // B/y.swift shows.
    const Case cases[] = {
        { "a deleted expanded folder loses its expansion and its selected file", { "B/", "B/y.swift" }, paths({ "A", "A/x.swift" }),
            paths({ "A", "B" }), "B/y.swift", {}, paths({ "B" }), "B/y.swift" },
        { "the open middle file gives way to the next one", { "S/", "S/a.swift", "S/c.swift" }, paths({ "S/b.swift" }), paths({ "S" }),
            "S/b.swift", paths({ "S/c.swift" }), paths({ "S" }), "S/c.swift" },
        { "the open last file gives way to the one before", { "S/", "S/a.swift", "S/b.swift" }, paths({ "S/c.swift" }), paths({ "S" }),
            "S/c.swift", paths({ "S/b.swift" }), paths({ "S" }), "S/b.swift" },
        { "the only file of a folder gives way to the first swift file breadth first",
            { "K/", "M/", "M/N/", "M/N/deep.swift", "M/mid.swift", "top.md" }, paths({ "K/only.txt" }), paths({ "K", "M" }), "K/only.txt",
            paths({ "M/mid.swift" }), paths({ "K", "M" }), "M/mid.swift" },
        { "without swift files the first file of any kind", { "K/", "L/", "L/deep.txt", "notes.md" }, paths({ "K/only.txt" }), paths({ "K" }),
            "K/only.txt", paths({ "notes.md" }), paths({ "K" }), "notes.md" },
        { "a first list selects the shallowest swift file and expands its ancestors",
            { "A/", "A/B/", "A/B/C/", "A/B/C/deep.swift", "A/B/mid.swift", "top.md" }, {}, paths({ "stale" }), std::nullopt,
            paths({ "A/B/mid.swift" }), paths({ "A", "A/B" }), "A/B/mid.swift" },
        { "entries whose folder is not listed, or is listed as a file, are gone",
            { "S/", "S/a.swift", "Z/y.swift", "Z/W/", "Z/W/q.swift", "F", "F/x.swift" }, paths({ "S/a.swift", "Z/y.swift", "F/x.swift" }),
            paths({ "S", "Z/W", "F" }), "S/a.swift", paths({ "S/a.swift" }), paths({ "S" }), "S/a.swift" },
        { "an open file whose folder is not listed gives way to the first swift file", { "S/", "S/a.md", "T/", "T/b.swift", "Z/y.swift" },
            paths({ "Z/y.swift" }), paths({ "S" }), "Z/y.swift", paths({ "T/b.swift" }), paths({ "S" }), "T/b.swift" },
        { "an empty list clears and leaves the open file", {}, paths({ "S/a.swift" }), paths({ "S" }), "S/a.swift", {}, {}, "S/a.swift" },
    };
    ClientRig rig;
    rig.startOffline();
    ASSERT_TRUE(rig.loaded());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a project of its own, named by its text, so no selection or open file
        // carries over in the shared rig.
        const AgentProject::ID id(c.what);
        awaitTask(rig.controller->beginEditorObservation(id));
        auto& state = *rig.controller->projectList().state(id);
        if (c.open)
            state.fileContent.set(std::make_shared<FileContent>(ProjectFilePath(*c.open)));
        state.selectedPaths.set(c.selected);
        state.expandedPaths.set(c.expanded);
        showListing(state, c.entries);
        rig.controller->fileEditing().reconcileFileSelection(id);
        // Selection and expansion have to be right as soon as the call returns, while the file may
        // open later and is waited for.
        EXPECT_EQ(state.selectedPaths.value(), c.wantSelected);
        EXPECT_EQ(state.expandedPaths.value(), c.wantExpanded);
        ASSERT_TRUE(spinUntil([&] { return rig.controller->fileEditing().openFilePath(id) == (c.wantOpen ? std::optional(ProjectFilePath(*c.wantOpen)) : std::nullopt); }));
    }

    // A selection that is still there in full is not written again.
    const AgentProject::ID id("unchanged");
    awaitTask(rig.controller->beginEditorObservation(id));
    auto& state = *rig.controller->projectList().state(id);
    showListing(state, { "S/", "S/a.swift" });
    state.selectedPaths.set(paths({ "S", "S/a.swift" }));
    state.expandedPaths.set(paths({ "S" }));
    // The counters start after the setup above, so they see only writes made by the
    // reconciliation. Comparing values alone would not reveal a write of an equal set.
    Notified selectedWrites(state.selectedPaths);
    Notified expandedWrites(state.expandedPaths);
    rig.controller->fileEditing().reconcileFileSelection(id);
    EXPECT_EQ(selectedWrites.count, 0);
    EXPECT_EQ(expandedWrites.count, 0);
}

// The server's own rescans and first listing, as the recording server runs them too.
class ListingServer : public test::ObservedAppServer {
public:
    template<class... Arguments>
    explicit ListingServer(Arguments&&... arguments) : ObservedAppServer(std::forward<Arguments>(arguments)...)
    {
    }
};

TEST(AgentProjectControllerFilesIntegrationTests, AnOpenFileDeletedOnDiskGivesWayToTheNextOneOnceTheRescanSeesIt)
{
    // The project folder is no repository: git must not find one further up.
    test::ScopedVariable ceiling { "GIT_CEILING_DIRECTORIES", test::temporaryRoot().parent_path().string() };
    ClientRig rig([](ServiceSession session, std::string email, AppServer::Environment environment) -> std::unique_ptr<test::ObservedAppServer> {
        return std::make_unique<ListingServer>(std::move(session), std::move(email), std::move(environment));
    });
    const AgentProject::ID id("p");
    rig.addProject("p", named("Pea"));
    const auto folder = rig.f.server->agentProvisioning().projectDirectoryURL(id);
    for (const char* name : { "S/a.swift", "S/b.swift", "S/c.swift" })
        test::writeFile(folder / name, std::string("// ") + name + "\n");
    rig.start();
    ASSERT_TRUE(rig.loaded());
    awaitTask(rig.controller->beginEditorObservation(id));
    // The first list opens a file of its own accord; the user then picks b.swift.
    ASSERT_TRUE(spinUntil([&] { return rig.controller->fileEditing().openFilePath(id) == std::optional(ProjectFilePath("S/a.swift")); }));
    // Picking the middle of three files tells the two outcomes apart: the next file is c.swift,
    // while falling back to the first would give a.swift.
    rig.controller->fileEditing().setSelectedPaths(paths({ "S/b.swift" }), id);
    ASSERT_TRUE(spinUntil([&] {
        const auto& open = rig.controller->projectList().state(id)->fileContent.value();
        return open && open->path.value() == ProjectFilePath("S/b.swift") && open->subscription.value();
    }));

    std::filesystem::remove(folder / "S/b.swift");
    ASSERT_EQ(rig.f.watches.size(), 1u);
    // The test drives the folder watch by hand: this event, and not the deletion alone, is what
    // makes the server scan the folder again. The count is checked first because `front()` on an
    // empty list is undefined.
    rig.f.watches.front().yield({});
    ASSERT_TRUE(spinUntil([&] { return rig.controller->fileEditing().openFilePath(id) == std::optional(ProjectFilePath("S/c.swift")); }));
    auto& state = *rig.controller->projectList().state(id);
    EXPECT_FALSE(treeContainsID<ProjectFileNode>(ProjectFilePath("S/b.swift"), rig.controller->fileEditing().fileTree(id)));
    EXPECT_EQ(state.selectedPaths.value(), paths({ "S/c.swift" }));
    EXPECT_EQ(state.expandedPaths.value(), paths({ "S" }));

    // The open file's echo watch and the folder watch end before the server goes.
    state.fileContent.set(nullptr);
    for (const auto& session : test::projectSessions(*rig.f.server).takeSessions()) {
        // Cancelling only asks the task to stop, so each one is waited for; going on too early
        // would let it run into the end of the server.
        session->monitorTask.cancel();
        EXPECT_TRUE(spinUntil([&] { return session->monitorTask.isFinished(); }));
    }
}

// MARK: Questions the server answers

// A rig whose server answers each question's subscription with `answer` (or never, when it
// gives nothing), recording what was asked.
struct QuestionRig : ClientRig {
    std::vector<AppServerClientMessage::SubscribeResource> asked;
    std::function<std::optional<std::string>(const AppServerClientMessage::SubscribeResource&)> answer;
    QuestionRig()
    {
        // The script is set only after loading, so the subscriptions the controller makes while it
        // connects go to the real server and do not appear in `asked`.
        start();
        EXPECT_TRUE(loaded());
        script = [this](const AppServerClientMessage& message, const ConnectionID& target) -> std::optional<Task<>> {
            if (auto subscribe = subscribeRequest(message)) {
                // The question is recorded before `answer` runs, and the subscription is accepted
                // before a text is sent on it. With no answer it stays accepted and open, which is
                // how a test keeps a question waiting.
                asked.push_back(*subscribe);
                accept(target, *subscribe);
                if (auto text = answer ? answer(*subscribe) : std::nullopt)
                    sendRaw(target, subscribe->subscriptionID, *text);
                return answerNothing();
            }
            return std::nullopt;
        };
    }
    // Looks only at the latest question, and tests for an empty list first because `back()` on one
    // is undefined. It spins since the unsubscribe may arrive after the question's task has
    // returned.
    bool ended() { return spinUntil([&] { return !asked.empty() && wasUnsubscribed(*this, asked.back().subscriptionID); }); }
};

template<class T>
std::string requestErrorOf(Task<T> task)
{
    // Only a `RequestError` is turned into text; another exception passes through and fails the
    // test. The case of having no connection gets a prefix, so it can be told from a failure whose
    // text came from the server.
    try {
        awaitTask(std::move(task));
    } catch (const Controller::RequestError& error) {
        return error.errorCase() == Controller::RequestError::Case::notConnected ? "notConnected: " + error.description() : error.description();
    }
    return "no error";
}

TEST(AgentProjectControllerFilesIntegrationTests, QuestionsReturnTheServersAnswerOrItsFailureTextAndAlwaysEndTheirSubscription)
{
    QuestionRig rig;
    auto& controller = *rig.controller;
    // The failure is wrapped in the message type of the question asked, so the script has to look
    // at the kind first; the text inside is the same for both.
    rig.answer = [](const auto& subscribe) {
        const GitHubSubscriptionFailure failure { "GitHub said no." };
        if (subscribe.kind == "shareProject")
            return std::optional(JSONEncoder().encode(ShareProjectSubscription::ServerMessage { failure }));
        return std::optional(JSONEncoder().encode(GitHubAccountSubscription::ServerMessage { failure }));
    };
    EXPECT_EQ(requestErrorOf(controller.fetchGitHubAccount()), "GitHub said no.");
    EXPECT_EQ(rig.asked.back().kind, "githubAccount");
    EXPECT_TRUE(rig.ended());
    EXPECT_EQ(requestErrorOf(controller.shareProject(AgentProject::ID("p1"))), "GitHub said no.");
    EXPECT_EQ(rig.asked.back().kind, "shareProject");
    EXPECT_TRUE(rig.ended());

    rig.answer = [](const auto&) {
        return std::optional(JSONEncoder().encode(GitHubAccountSubscription::ServerMessage { GitHubAccountSubscription::Snapshot {} }));
    };
    EXPECT_FALSE(awaitTask(controller.fetchGitHubAccount()));
    EXPECT_TRUE(rig.ended());
    rig.answer = [](const auto&) {
        return std::optional(JSONEncoder().encode(GitHubRepositoriesSubscription::ServerMessage { GitHubRepositoriesSubscription::Snapshot {} }));
    };
    EXPECT_TRUE(awaitTask(controller.fetchGitHubRepositories(42)).empty());
    EXPECT_EQ(JSONDecoder().decode<GitHubRepositoriesSubscription>(rig.asked.back().payload).installationID, 42);
    EXPECT_TRUE(rig.ended());

    rig.answer = [](const auto&) {
        return std::optional(JSONEncoder().encode(ShareProjectSubscription::ServerMessage { ShareProjectSubscription::Success { "https://share.example/s/1" } }));
    };
    EXPECT_EQ(awaitTask(controller.shareProject(AgentProject::ID("p1"))), QUrl("https://share.example/s/1"));
    EXPECT_EQ(JSONDecoder().decode<ShareProjectSubscription>(rig.asked.back().payload).projectID, AgentProject::ID("p1"));
    EXPECT_TRUE(rig.ended());

    rig.answer = [](const auto&) {
        return std::optional(JSONEncoder().encode(RemixProjectSubscription::ServerMessage { RemixProjectSubscription::Success { "remixed" } }));
    };
    for (const bool forceCopy : { true, false }) {
        // Remixing returns the identifier the server gave, "remixed", but adds no state for it, so
        // the count taken before has to hold afterwards. Both values of `forceCopy` are sent to
        // show that the flag is passed on and not fixed.
        const auto statesBefore = controller.statesByID.value().size();
        EXPECT_EQ(awaitTask(controller.remixProject("share-1", forceCopy)), AgentProject::ID("remixed"));
        const auto sent = JSONDecoder().decode<RemixProjectSubscription>(rig.asked.back().payload);
        EXPECT_EQ(sent.forceCopy, forceCopy);
        EXPECT_EQ(sent.shareID.rawValue(), "share-1");
        EXPECT_EQ(controller.statesByID.value().size(), statesBefore);
        EXPECT_TRUE(rig.ended());
    }
}

TEST(AgentProjectControllerFilesIntegrationTests, AStoppedQuestionIsCancelledAndStillEndsItsSubscription)
{
    // `answer` is left unset, so no question is ever answered and each one waits until it is
    // stopped.
    QuestionRig rig;
    auto& controller = *rig.controller;
    using Start = std::function<Task<>(std::stop_token)>;
    // The wrappers drop the different results so that one loop can run all four. Their captures
    // live in the lambda objects and not in the coroutines, so the array has to outlive the tasks,
    // as it does here.
    const std::pair<const char*, Start> questions[] = {
        { "account", [&](std::stop_token stop) -> Task<> { co_await controller.fetchGitHubAccount(stop); } },
        { "repositories", [&](std::stop_token stop) -> Task<> { co_await controller.fetchGitHubRepositories(1, stop); } },
        { "share", [&](std::stop_token stop) -> Task<> { co_await controller.shareProject(AgentProject::ID("p1"), stop); } },
        { "remix", [&](std::stop_token stop) -> Task<> { co_await controller.remixProject("s", false, stop); } },
    };
    for (const auto& [what, start] : questions) {
        SCOPED_TRACE(what);
        const auto askedBefore = rig.asked.size();
        std::stop_source stop;
        auto waiting = start(stop.get_token());
        // Stopping before the question had reached the server would leave no subscription to end,
        // and the last check would look at the previous question.
        ASSERT_TRUE(spinUntil([&] { return rig.asked.size() == askedBefore + 1; }));
        stop.request_stop();
        EXPECT_THROW(awaitTask(std::move(waiting)), CancelledError);
        EXPECT_TRUE(rig.ended());
    }
}

// What a stream of the connection updates has yielded, and whether it finished.
struct Collected {
    std::vector<bool> values;
    bool finished = false;
};
// Takes its arguments by value, so the coroutine owns the stream and the token for as long as it
// waits. `finished` is set only when the stream ends by itself: a cancellation is thrown out of
// `next` and skips it.
Task<> collect(AsyncStream<bool> stream, std::shared_ptr<Collected> into, std::stop_token stop)
{
    while (auto value = co_await stream.next(stop))
        into->values.push_back(*value);
    into->finished = true;
}

TEST(AgentProjectControllerFilesIntegrationTests, GitHubConnectionUpdatesYieldEveryAnswerFromTheFirstOnAndEndWithTheirConsumer)
{
    QuestionRig rig;
    auto collected = std::make_shared<Collected>();
    std::stop_source stop;
    auto consuming = collect(rig.controller->gitHubConnectionUpdates(), collected, stop.get_token());
    ASSERT_TRUE(spinUntil([&] { return !rig.asked.empty(); }));
    const auto asked = rig.asked.back();
    EXPECT_EQ(asked.kind, "githubConnected");
    // An answer has to go out on the connection the request came in on, so the record is searched
    // for the message with this subscription's identifier.
    const auto connectionID = std::find_if(rig.received.begin(), rig.received.end(), [&](const auto& r) {
        const auto subscribe = subscribeRequest(r.message);
        return subscribe && subscribe->subscriptionID == asked.subscriptionID;
    })->connectionID;
    // Nothing before the server's first answer.
    settle();
    EXPECT_TRUE(collected->values.empty());

    // Each answer once it is taken: the watch keeps only the newest one not yet read.
    std::vector<bool> sent;
    for (const bool linked : { false, true, false }) {
        sent.push_back(linked);
        const GitHubConnectedSubscription::ServerMessage answer { GitHubConnectedSubscription::Snapshot { linked } };
        rig.sendRaw(connectionID, asked.subscriptionID, JSONEncoder().encode(answer));
        ASSERT_TRUE(spinUntil([&] { return collected->values.size() == sent.size(); }));
    }
    settle();
    EXPECT_EQ(collected->values, sent);
    EXPECT_FALSE(wasUnsubscribed(rig, asked.subscriptionID));

    // The consumer's end ends the subscription too; one subscription was all it took.
    stop.request_stop();
    EXPECT_THROW(awaitTask(std::move(consuming)), CancelledError);
    EXPECT_TRUE(rig.ended());
    EXPECT_EQ(rig.asked.size(), 1u);
    EXPECT_FALSE(collected->finished);
}

TEST(AgentProjectControllerFilesIntegrationTests, GitHubConnectionUpdatesCarryTheServersOwnAnswer)
{
    ClientRig rig;
    // Set before the start, so the first answer the server gives is already true; no script stands
    // in for it here.
    rig.f.server->serviceProjectList().setHostGitHubIsConnected(true);
    // Asked before the controller has connected: the stream waits for the connection.
    rig.start();
    auto collected = std::make_shared<Collected>();
    std::stop_source stop;
    auto consuming = collect(rig.controller->gitHubConnectionUpdates(), collected, stop.get_token());
    ASSERT_TRUE(spinUntil([&] { return !collected->values.empty(); }));
    EXPECT_EQ(collected->values, (std::vector<bool> { true }));
    stop.request_stop();
    EXPECT_THROW(awaitTask(std::move(consuming)), CancelledError);
    std::optional<AppServerSubscriptionID> asked;
    for (const auto& r : rig.received) {
        if (const auto subscribe = subscribeRequest(r.message); subscribe && subscribe->kind == "githubConnected")
            asked = subscribe->subscriptionID;
    }
    ASSERT_TRUE(asked);
    EXPECT_TRUE(spinUntil([&] { return wasUnsubscribed(rig, *asked); }));
}

TEST(AgentProjectControllerFilesIntegrationTests, OfflineQuestionsFailAsNotConnectedAndSendNothing)
{
    ClientRig rig;
    rig.startOffline();
    ASSERT_TRUE(rig.loaded());
    const std::string notConnected = "notConnected: Not connected to the project host.";
    EXPECT_EQ(requestErrorOf(rig.controller->fetchGitHubAccount()), notConnected);
    EXPECT_EQ(requestErrorOf(rig.controller->fetchGitHubRepositories(1)), notConnected);
    EXPECT_EQ(requestErrorOf(rig.controller->shareProject(AgentProject::ID("p"))), notConnected);
    EXPECT_EQ(requestErrorOf(rig.controller->remixProject("s", true)), notConnected);
    // Unlike the questions, a file that cannot be fetched gives an empty result and no error.
    EXPECT_FALSE(awaitTask(rig.controller->fileEditing().fetchFileData(AgentProject::ID("p"), ProjectFilePath("a"))));
}

TEST(AgentProjectControllerFilesIntegrationTests, InProcessThePreviewIsTheProjectsOwnFileAndNothingIsAsked)
{
    FilesRig rig({ "Assets/", "Assets/logo.png" });
    const auto receivedBefore = rig.received.size();
    const auto path = awaitTask(rig.controller->fileEditing().previewFilePath(rig.id, ProjectFilePath("Assets/logo.png")));
    // The path is that of the file in the project folder, so no copy is made and a change to it is
    // a change to the project.
    EXPECT_EQ(path, std::optional(rig.folder / "Assets/logo.png"));
    EXPECT_EQ(rig.received.size(), receivedBefore);
}

// The permission bits of a file or folder, read without following a link.
unsigned modeOf(const std::filesystem::path& path)
{
    // Gives 0 when the path cannot be read, which matches none of the modes expected below. The
    // mask 07777 keeps the set-ID and sticky bits as well, so one of those set besides 0600 would
    // fail the comparison too.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0;
}

TEST(AgentProjectControllerFilesIntegrationTests, ARemotePreviewFetchesTheBytesOnceIntoAPrivateCopyOfItsOwn)
{
    ClientRig rig;
    const AgentProject::ID id("p");
    rig.addProject("p", named("Pea"));
    const auto folder = rig.f.server->agentProvisioning().projectDirectoryURL(id);
    // Two paths chosen to collide: with the slash written as an underscore both would become
    // a_b_c, and the second copy would overwrite the first.
    test::writeFile(folder / "a/b_c", "nested");
    test::writeFile(folder / "a_b/c", "flat");
    test::writeFile(folder / "empty.txt", "");
    // The rig is not started; the controller made here reaches the same server through a transport
    // and a bridge, so it has to fetch the bytes and cannot hand out the project's own file. The
    // serving task is kept because it is awaited at the end.
    auto [clientEnd, serverEnd] = test::InMemoryTransport::makePair();
    auto serving = AppServerBridge::serve(serverEnd, rig.f.server->connectionOpener());
    rig.controller = Controller::make(std::make_shared<RemoteAppClient>(clientEnd, test::remoteHello()), ServerIdentity(ServerIdentity::Bonjour { "host-1" }));
    ASSERT_TRUE(rig.loaded());
    ASSERT_TRUE(rig.controller->connection.value());

    // The fileData subscriptions of one path, and whether each was given back.
    const auto fileDataRequests = [&](const char* path) {
        // One entry for each request of the path, true if it was unsubscribed in time. A result of
        // exactly { true } therefore means one request, and that one given back.
        std::vector<bool> ended;
        for (const auto& r : rig.received) {
            const auto subscribe = subscribeRequest(r.message);
            if (subscribe && subscribe->kind == "fileData" && JSONDecoder().decode<FileDataSubscription>(subscribe->payload).path == ProjectFilePath(path))
                ended.push_back(spinUntil([&] { return wasUnsubscribed(rig, subscribe->subscriptionID); }));
        }
        return ended;
    };

    const auto nested = awaitTask(rig.controller->fileEditing().previewFilePath(id, ProjectFilePath("a/b_c")));
    const auto flat = awaitTask(rig.controller->fileEditing().previewFilePath(id, ProjectFilePath("a_b/c")));
    ASSERT_TRUE(nested);
    ASSERT_TRUE(flat);
    EXPECT_EQ(fileDataRequests("a/b_c"), std::vector<bool> { true });
    EXPECT_EQ(fileDataRequests("a_b/c"), std::vector<bool> { true });
    // Two copies, neither overwriting the other, private to this user and outside the project.
    EXPECT_NE(*nested, *flat);
    EXPECT_EQ(test::readFile(*nested), "nested");
    EXPECT_EQ(test::readFile(*flat), "flat");
    EXPECT_EQ(modeOf(*nested), 0600u);
    EXPECT_EQ(modeOf(*flat), 0600u);
    // The copy lies at previews/p/a/b_c, so three parents up is the folder of this controller,
    // whose own parent is the common preview folder. A path with another number of parts would
    // need another number of steps.
    const auto previews = nested->parent_path().parent_path().parent_path();
    EXPECT_EQ(previews.parent_path(), AppPaths::temporary() / "VorlixFilePreview");
    EXPECT_EQ(modeOf(previews), 0700u);
    EXPECT_EQ(test::readFile(folder / "a/b_c"), "nested");

    // An empty file is asked for, but gives nothing to show and leaves no copy.
    EXPECT_EQ(awaitTask(rig.controller->fileEditing().previewFilePath(id, ProjectFilePath("empty.txt"))), std::nullopt);
    EXPECT_EQ(fileDataRequests("empty.txt"), std::vector<bool> { true });
    EXPECT_FALSE(std::filesystem::exists(previews / "p" / "empty.txt"));

    // The copies go with the controller.
    awaitTask(clientEnd->close());
    // The order matters: the closed transport ends the connection and with it the serving task, so
    // awaiting that task before the close would never finish. Only then is the controller
    // released.
    ASSERT_TRUE(spinUntil([&] { return rig.controller->connectionState.value() == Controller::ConnectionState::disconnected; }));
    awaitTask(std::move(serving));
    rig.controller.reset();
    // `previews` is a plain path and outlives the folder; the removal may finish after the
    // controller is released, so it is waited for.
    EXPECT_TRUE(spinUntil([&] { return !std::filesystem::exists(previews); }));
}

} // namespace
} // namespace vorlix
