/*
 * Runs a test server in process and checks what a subscribing client causes there and receives
 * back. Requests go in through a local or remote connection, either as raw messages sent with
 * carryOut or as typed subscriptions whose state fills as events arrive. The tests then compare
 * three views: the per-client tables and stream on the server, the events or state on the client,
 * and the captured log. Delivery happens only while an event loop turns, so tests wait with
 * awaitTask, spinUntil or settle before they look, and hold back from waiting where a queue must
 * stay as it is.
 */
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Icons/IconStreams.h"
#include "DispatchTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vorlix::resourceSubscriptionTests {
namespace {

using test::awaitTask;
using test::Clients;
using test::ServerFixture;
using test::settle;
using test::spinUntil;
using test::subscription;
using test::tablesHolding;
using test::Via;
using Message = AppServerClientMessage;

// Goes through the JSON encoder, so a payload built here has the field names and nesting the typed
// parameters produce, with no hand-written copy to keep in step.
std::string encoded(const auto& parameters)
{
    return JSONEncoder().encode(parameters);
}

void carryOut(AppServerConnection& connection, Message message)
{
    // Only GenericError is swallowed. An exception of another type still leaves the helper and
    // fails the test, and a caller cannot tell from the return whether the request succeeded, so
    // it has to look at the tables or the log.
    try {
        awaitTask(connection.send(std::move(message)));
    } catch (const GenericError&) {
        // The work of the kinds that later parts of the server bring fails for now; the
        // registration before it is what these tests look at.
    }
}

TEST(ResourceSubscription, EachKindIsRegisteredInItsTableAndWithTheStreamOrNotAtAll)
{
    // One payload serves both "fileText" and "fileData" below, since the two kinds read the same
    // project and path parameters.
    const std::string fileText = encoded(FileTextSubscription { AgentProjectID("p1"), ProjectFilePath("A.swift") });
    const struct Case {
        const char* kind;
        std::string payload;
        // Independent of the next field: "shareProject", "remixProject", "githubAccount" and a
        // readable "githubRepositories" are in no table, yet the stream knows them. A refused
        // payload shows as an empty list together with false.
        std::vector<std::string> tables; // where the identifier is recorded
        bool streamKnowsIt;
        // Null sets no expected line. With the stream knowing the identifier, the log is then not
        // checked at all; without it, the log has to be empty.
        const char* logged = nullptr;
    } cases[] = {
        { "projectIcon", R"({"projectID":"p1","preferCompressed":true})", { "projectIcon" }, true },
        { "projectList", "", { "projectList" }, true },
        { "projectList", "not json at all", { "projectList" }, true },
        { "fileText", fileText, { "fileText" }, true },
        { "fileText", R"({"projectID":"p1"})", {}, false },
        { "fileData", fileText, { "fileData" }, true },
        { "restoreTimeline", R"({"projectID":"p1"})", { "restoreTimeline" }, true },
        { "transcript", R"({"projectID":"p1"})", { "transcript" }, true },
        { "transcript", R"({"project":"p1"})", {}, false },
        { "projectContent", R"({"projectID":"p1"})", { "projectContent" }, true },
        { "shareProject", R"({"projectID":"p1"})", {}, true },
        { "simulator", R"({"projectID":"p1"})", { "simulator" }, true },
        { "remixProject", R"({"shareID":"s1","forceCopy":false})", {}, true },
        { "githubAccount", "", {}, true },
        { "githubConnected", "[", { "githubConnected" }, true },
        { "githubRepositories", R"({"installationID":7})", {}, true },
        { "githubRepositories", R"({"installationID":"7"})", {}, false },
        { "ProjectList", "{}", {}, false, "[AppServer] Unknown subscription kind: ProjectList" },
    };
    ServerFixture fixture;
    Clients clients(*fixture.server);
    auto connection = clients.connect(Via::local);
    int index = 0;
    for (const Case& c : cases) {
        // All cases share one connection, so each needs an identifier of its own, "s0" to "s17".
        // With a repeated one, an entry left by an earlier case could pass for the registration
        // under test.
        const std::string id = "s" + std::to_string(index++);
        SCOPED_TRACE(std::string(c.kind) + " " + c.payload);
        // Made anew for each case, so that the check for an empty log looks at what was logged
        // since this case began and not at the lines of the cases before it.
        Logger::Capture logs;
        carryOut(*connection, subscription(id, c.kind, c.payload));
        const auto state = clients.state(0);
        // Compares the whole list, so an identifier recorded in an additional table fails as
        // surely as one that is missing from its own.
        EXPECT_EQ(tablesHolding(*state, id), c.tables);
        EXPECT_EQ(state->subscriptions.contains(AppServerSubscriptionID(id)), c.streamKnowsIt);
        if (c.logged) {
            EXPECT_TRUE(logs.contains(c.logged));
        } else if (!c.streamKnowsIt) {
            // A payload the kind cannot read is dropped without a trace.
            EXPECT_TRUE(logs.records().empty());
        }
    }
}

// The fixture's service listens nowhere, so the sync at subscription fails: the list still comes,
// and the failure is logged once, without the session's token.
TEST(ResourceSubscription, AProjectListWhoseSyncFailsLogsTheFailureOnce)
{
    ServerFixture fixture;
    Clients clients(*fixture.server);
    auto connection = clients.connect(Via::local);
    Logger::Capture logs;
    carryOut(*connection, subscription("list", "projectList", "{}"));
    std::vector<Logger::Record> failures;
    for (const auto& record : logs.records()) {
        // Looks at every captured record, not only the sync failure, so the token may not turn up
        // in an unrelated line either.
        EXPECT_EQ(record.message.find(*fixture.token), std::string::npos) << record.message;
        if (record.message.starts_with("Syncing the project list with the service failed: "))
            failures.push_back(record);
    }
    // Has to stop the test when the count is wrong, because the lines after it index the first
    // element of the vector.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].level, Logger::Level::Error);
    EXPECT_GT(failures[0].message.size(), std::string_view("Syncing the project list with the service failed: ").size())
        << "the line says what failed";
}

TEST(ResourceSubscription, OneIdentifierUsedForTwoKindsIsRecordedInBothAndAgainReplacesOnlyItsOwnKind)
{
    ServerFixture fixture;
    Clients clients(*fixture.server);
    auto connection = clients.connect(Via::local);
    carryOut(*connection, subscription("shared", FileTextSubscription { AgentProjectID("p1"), ProjectFilePath("A.swift") }));
    carryOut(*connection, subscription("shared", TranscriptSubscription { AgentProjectID("p2") }));
    // Same identifier and kind as the first subscription but another path: the "fileText" entry is
    // to be overwritten while the "transcript" entry made in between stays.
    carryOut(*connection, subscription("shared", FileTextSubscription { AgentProjectID("p1"), ProjectFilePath("B.swift") }));
    const auto state = clients.state(0);
    EXPECT_EQ(tablesHolding(*state, "shared"), (std::vector<std::string> { "fileText", "transcript" }));
    EXPECT_EQ(state->fileTextSubscriptions.at(AppServerSubscriptionID("shared")).path, ProjectFilePath("B.swift"));
    // The stream keeps one entry per identifier, not per kind: three requests and two table
    // entries still leave a single "shared" here.
    EXPECT_EQ(state->subscriptions.size(), 1u);
}

// Nothing runs between these calls but what they do themselves: the connection's consumer takes
// events only when the event loop turns, so what is queued stays queued until then.
TEST(ResourceSubscription, TheStreamKnowsASubscriptionBeforeItsFirstMessageAndAReusedIdentifierKeepsItsQueue)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    Clients clients(server);
    auto connection = clients.connect(Via::local);
    auto transcript = awaitTask(connection->subscribe(TranscriptSubscription { AgentProjectID("p1") }));
    ASSERT_TRUE(spinUntil([&] { return transcript->state().hasReceivedSnapshot; }));
    // Lets the remaining work finish, so that the consumer is idle and waiting for an event when
    // the broadcasts start. The count of pending events below depends on that starting point.
    settle();

    const auto stream = clients.state(0)->stream;
    // The waiting consumer is handed the first event at once; the rest queue.
    server.fanOut().broadcastTranscript(TranscriptServerMessage::AgentError { "taken" }, AgentProject::ID("p1"));
    server.fanOut().broadcastTranscript(TranscriptServerMessage::AgentError { "queued" }, AgentProject::ID("p1"));
    // Two broadcasts, one pending: "taken" went straight to the waiting consumer and "queued" had
    // to wait. ASSERT, because the next count builds on this one.
    ASSERT_EQ(stream->pendingEventCount(), 1u);
    // Calls the router directly with the identifier already in use, and keeps the task instead of
    // awaiting it. Awaiting here would turn the event loop and let the consumer drain the queue
    // before it can be counted.
    auto again = server.requestRouter().handle(
        Message::SubscribeResource { transcript->id().base, "transcript", dataFromString(R"({"projectID":"p1"})") }, clients.id(0));
    // One event was queued and the new subscription's snapshot adds the second. A queue replaced
    // on reuse would have lost "queued" and shown 1.
    EXPECT_EQ(stream->pendingEventCount(), 2u);
    awaitTask(std::move(again));

    // In the order queued, after the first subscription's snapshot, which the client took before.
    std::vector<std::string> arrived;
    // Four events are due: the first snapshot, two agent errors and the second snapshot. An event
    // that is lost keeps the loop waiting for the next one and never reaches the comparison.
    while (arrived.size() < 4) {
        auto event = awaitTask(connection->events().next());
        ASSERT_TRUE(event);
        const std::string payload = stringFromData(event->wireEvent().payload);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Snapshots are reduced to one word because their place in the order matters here,
        // not their content.
        arrived.push_back(payload.rfind(R"({"snapshot")", 0) == 0 ? "snapshot" : payload);
    }
    EXPECT_EQ(arrived, (std::vector<std::string> { "snapshot", R"({"agentError":{"_0":"taken"}})", R"({"agentError":{"_0":"queued"}})", "snapshot" }));
}

// Lays out a project folder with a source file, a file that is not text, and a link whose target
// lies beside the project, so that each way of leaving or misreading the folder has something real
// to hit.
class ProjectFiles : public ::testing::Test {
protected:
    ServerFixture fixture;
    // Initialized from the fixture's base folder, so it has to stay declared after the fixture:
    // members are initialized in the order of declaration.
    std::filesystem::path project = fixture.base / "Projects" / "p1";

    void SetUp() override
    {
        std::filesystem::create_directories(project / "Sources");
        std::ofstream(project / "Sources" / "App.swift") << "import SwiftUI\n";
        // The length is given because the bytes contain a zero, at which a plain C string would
        // end. The byte 0xff never occurs in UTF-8, so this file has data but no readable text.
        std::ofstream(project / "notes.bin", std::ios::binary) << std::string("\xff\xfe\x00\x01", 4);
        // Exists and is readable, so an empty answer for "../secret.txt" or for the link shows a
        // refusal and not merely a missing file.
        std::ofstream(fixture.base / "Projects" / "secret.txt") << "outside";
        std::filesystem::create_symlink(fixture.base / "Projects" / "secret.txt", project / "link.txt");
    }
};

TEST_F(ProjectFiles, FileTextAndDataReadOnlyWhatLiesInsideTheProjectFolder)
{
    const struct Case {
        const char* path;
        std::optional<std::string> text; // the text as it arrives; none: empty, as for no file
        std::optional<std::string> bytes;
    } cases[] = {
        { "Sources/App.swift", "import SwiftUI\n", "import SwiftUI\n" },
        { "Missing.swift", std::nullopt, std::nullopt },
        { "Sources", std::nullopt, std::nullopt },
        { "notes.bin", std::nullopt, std::string("\xff\xfe\x00\x01", 4) },
        { "../secret.txt", std::nullopt, std::nullopt },
        { "link.txt", std::nullopt, std::nullopt },
        { "/etc/hostname", std::nullopt, std::nullopt },
    };
    for (const Via via : { Via::local, Via::remote }) {
        Clients clients(*fixture.server);
        auto connection = clients.connect(via);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(test::describe(via)) + " " + c.path);
            auto text = awaitTask(connection->subscribe(FileTextSubscription { AgentProjectID("p1"), ProjectFilePath(c.path) }));
            auto data = awaitTask(connection->subscribe(FileDataSubscription { AgentProjectID("p1"), ProjectFilePath(c.path) }));
            // The two subscriptions show arrival differently. A refused file leaves the text
            // empty, just as it was before the answer, so the snapshot flag is needed; the data is
            // an optional that gets a value even when there are no bytes.
            ASSERT_TRUE(spinUntil([&] { return text->state().hasReceivedSnapshot && data->state().data.has_value(); }));
            EXPECT_EQ(text->state().text, c.text.value_or(""));
            // An absent expectation becomes empty data: the client is told "no bytes" for a
            // missing, foreign or linked file, with nothing that tells these cases apart.
            const std::string bytes = c.bytes.value_or("");
            EXPECT_EQ(*data->state().data, Data(bytes.begin(), bytes.end()));
        }
        // Seven paths, each read twice, leave one session, named after the project. The paths
        // asked for, such as "../secret.txt", create no session of their own.
        EXPECT_EQ(test::sessionProjectNames(*fixture.server), std::vector<std::string> { "p1" });
    }
}

TEST_F(ProjectFiles, AProjectIdentifierThatIsNotOnePathComponentIsRefusedBeforeAnyPathIsMade)
{
    Clients clients(*fixture.server);
    auto connection = clients.connect(Via::local);
    // The second and third would lead to folders that SetUp made, if they were joined to the
    // projects folder. Their refusal therefore comes from the form of the identifier and not from
    // a folder that is missing.
    for (const char* projectID : { "..", "../Projects/p1", "p1/Sources" }) {
        SCOPED_TRACE(projectID);
        Logger::Capture logs;
        carryOut(*connection, subscription("bad", FileTextSubscription { AgentProjectID(projectID), ProjectFilePath("App.swift") }));
        carryOut(*connection, subscription("bad", TranscriptSubscription { AgentProjectID(projectID) }));
        EXPECT_TRUE(tablesHolding(*clients.state(0), "bad").empty());
        EXPECT_FALSE(clients.state(0)->subscriptions.contains(AppServerSubscriptionID("bad")));
        EXPECT_TRUE(logs.contains("its project identifier is not a single path component"));
    }
    // Checked after all the refusals: none of the identifiers may have opened a session on its way
    // to being turned down.
    EXPECT_TRUE(fixture.server->projectSessions().sessionProjectIDs().empty());
}

// The chunk sizes of the icon events a subscriber receives, after its metadata's total.
std::vector<std::int64_t> iconEvents(AppServerConnection& connection, const AppServerSubscriptionID& id, std::int64_t& total, bool& lastMarked)
{
    // The caller's total is written only when metadata arrives, so a starting value such as -1
    // survives if none came. The flag for the last chunk is reset here instead.
    std::vector<std::int64_t> chunks;
    lastMarked = false;
    while (true) {
        auto event = awaitTask(connection.events().next());
        if (!event)
            break;
        // Events of other subscriptions on the connection are taken from the stream and dropped,
        // so use this while no other subscription's events matter.
        if (event->wireEvent().subscriptionID != id)
            continue;
        auto message = JSONDecoder().decode<ProjectIconSubscription::ServerMessage>(event->wireEvent().payload);
        if (const auto* metadata = std::get_if<ProjectIconSubscription::ServerMessage::Metadata>(&message.value)) {
            total = metadata->totalSize;
            // A total of zero announces that no chunk follows. Without this exit the loop would
            // wait for a last chunk that never comes.
            if (total == 0)
                break;
            continue;
        }
        const auto& chunk = std::get<ProjectIconSubscription::ServerMessage::Chunk>(message.value);
        EXPECT_FALSE(lastMarked) << "a chunk after the last";
        chunks.push_back(std::int64_t(chunk.data.size()));
        lastMarked = chunk.isLast;
        if (chunk.isLast)
            break;
    }
    return chunks;
}

// A repeatable pattern that wraps at 256: seed 3 gives 3, 10, 17 and so on, reaches 255 at index
// 36 and continues with 6. Seeds that differ by less than 256 differ at every index, so two icons
// cannot be confused.
Data iconBytes(std::size_t size, std::uint8_t seed)
{
    Data bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(seed + i * 7);
    return bytes;
}

TEST(ResourceSubscription, IconsArriveAsMetadataAndChunksOfAtMost65536Bytes)
{
    // The sizes sit on the edges of the chunk limit: exactly one full chunk, one byte more, and
    // several. For 200000, three full chunks take 196608 bytes and leave 3392 for the last.
    const struct Case {
        std::size_t size;
        std::vector<std::int64_t> chunks;
    } cases[] = {
        { 0, {} },
        { 65536, { 65536 } },
        { 65537, { 65536, 1 } },
        { 200000, { 65536, 65536, 65536, 3392 } },
    };
    for (const Via via : { Via::local, Via::remote }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(test::describe(via)) + " " + std::to_string(c.size));
            ServerFixture fixture;
            auto& server = *fixture.server;
            const Data bytes = iconBytes(c.size, 3);
            // At size zero no icon is cached at all, so that case tests a project without an icon,
            // not an icon with empty data.
            if (c.size > 0)
                server.iconStreams().setCachedIcon(AgentProject::ID("p1"), AppIcon::make(AppIcon::MediaType::jpeg, bytes));
            Clients clients(server);
            auto connection = clients.connect(via);
            auto icon = awaitTask(connection->subscribe(ProjectIconSubscription { AgentProjectID("p1"), true }));
            // Starts at a value no metadata carries, so that a total of 0 afterwards proves that
            // the metadata arrived.
            std::int64_t total = -1;
            bool lastMarked = false;
            EXPECT_EQ(iconEvents(*connection, icon->id().base, total, lastMarked), c.chunks);
            EXPECT_EQ(total, std::int64_t(c.size));
            EXPECT_EQ(lastMarked, c.size > 0);
            ASSERT_TRUE(spinUntil([&] { return !icon->state().isLoading(); }));
            if (c.size == 0) {
                EXPECT_TRUE(std::holds_alternative<ProjectIconSubscription::State::NoIcon>(icon->state().value));
            } else {
                ASSERT_TRUE(icon->state().icon());
                EXPECT_EQ(icon->state().icon()->data, bytes);
                EXPECT_EQ(icon->state().icon()->mediaType, ProjectIconSubscription::MediaType::jpeg);
            }
            // The send is over: its bookkeeping is cleared.
            ASSERT_TRUE(spinUntil([&] { return !clients.state(0)->iconSubscriptions.at(icon->id().base).sendGeneration; }));
            // The task goes together with its generation. A handle left behind would make a
            // finished send look as if it could still be cancelled.
            EXPECT_FALSE(clients.state(0)->iconSubscriptions.at(icon->id().base).sendTask);
        }
    }
}

TEST(ResourceSubscription, AnIconChangeDuringASendRestartsEveryStreamOfTheProjectWithTheNewIcon)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    const Data first = iconBytes(200000, 1);
    // Differs from the first icon in both seed and size: 70000 bytes make chunks of 65536 and
    // 4464, so leftovers of the longer first icon would not compare equal.
    const Data second = iconBytes(70000, 9);
    server.iconStreams().setCachedIcon(AgentProject::ID("p1"), AppIcon::make(AppIcon::MediaType::png, first));
    // The second project is the control. Its icon has the same bytes as the first project's, and a
    // change to the first must leave it alone.
    server.iconStreams().setCachedIcon(AgentProject::ID("p2"), AppIcon::make(AppIcon::MediaType::png, first));
    Clients clients(server);
    auto local = clients.connect(Via::local);
    auto remote = clients.connect(Via::remote);
    auto localIcon = awaitTask(local->subscribe(ProjectIconSubscription { AgentProjectID("p1"), false }));
    auto remoteIcon = awaitTask(remote->subscribe(ProjectIconSubscription { AgentProjectID("p1"), false }));
    auto otherProject = awaitTask(local->subscribe(ProjectIconSubscription { AgentProjectID("p2"), false }));
    ASSERT_TRUE(spinUntil([&] { return localIcon->state().icon() && remoteIcon->state().icon() && otherProject->state().icon(); }));

    // A change while the sends it supersedes are still outstanding: they are cancelled, and
    // only the new icon is sent.
    server.iconStreams().iconDidChange(AgentProject::ID("p1"));
    // Nothing has waited since the change, so the send it began is still marked as running and the
    // optional holds a value to copy. The copy is needed because the next call replaces it.
    const auto outstanding = *clients.state(0)->iconSubscriptions.at(localIcon->id().base).sendGeneration;
    server.iconStreams().setCachedIcon(AgentProject::ID("p1"), AppIcon::make(AppIcon::MediaType::png, second));
    EXPECT_NE(clients.state(0)->iconSubscriptions.at(localIcon->id().base).sendGeneration, outstanding);
    // The icon is tested before its data is read, since it can be absent while a new send is
    // loading.
    ASSERT_TRUE(spinUntil([&] {
        return localIcon->state().icon() && localIcon->state().icon()->data == second && remoteIcon->state().icon()
            && remoteIcon->state().icon()->data == second;
    }));
    EXPECT_EQ(otherProject->state().icon()->data, first);
    ASSERT_TRUE(spinUntil([&] { return !clients.state(1)->iconSubscriptions.at(remoteIcon->id().base).sendGeneration; }));
}

TEST(ResourceSubscription, AFinishedSendClearsItsBookkeepingOnlyWhileItIsStillTheCurrentOne)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    Clients clients(server);
    auto connection = clients.connect(Via::local);
    auto icon = awaitTask(connection->subscribe(ProjectIconSubscription { AgentProjectID("p1"), false }));
    // Lets the send that the subscription itself began run its course first, so that the
    // generations set by hand below do not compete with it.
    ASSERT_TRUE(spinUntil([&] { return !icon->state().isLoading(); }));
    auto& connections = test::connections(server);
    const auto id = icon->id().base;
    const UUID old = UUID::random();
    const UUID current = UUID::random();
    // Waits on an event that nobody else holds, so the task can end only through its stop token.
    // The transfers thus stay unfinished until the test finishes them itself.
    const auto waiting = [](std::stop_token stop) -> Task<> { co_await Event().wait(stop); };
    // A generation is announced before its task is attached, and the task is accepted under the
    // same generation. Beginning the second one then makes the first outdated.
    connections.beginIconTransfer(clients.id(0), id, old);
    ASSERT_TRUE(connections.setIconTransfer(clients.id(0), id, TaskHandle(waiting), old));
    connections.beginIconTransfer(clients.id(0), id, current);
    ASSERT_TRUE(connections.setIconTransfer(clients.id(0), id, TaskHandle(waiting), current));

    // The late finish of a replaced send names a generation that is no longer current, so it must
    // change nothing. Otherwise it would wipe the entry of the send that replaced it.
    connections.finishIconTransfer(clients.id(0), id, old);
    EXPECT_EQ(clients.state(0)->iconSubscriptions.at(id).sendGeneration, current);
    EXPECT_TRUE(clients.state(0)->iconSubscriptions.at(id).sendTask);
    connections.finishIconTransfer(clients.id(0), id, current);
    EXPECT_FALSE(clients.state(0)->iconSubscriptions.at(id).sendGeneration);
    EXPECT_FALSE(clients.state(0)->iconSubscriptions.at(id).sendTask);
}

TEST(ResourceSubscription, TheProjectListIsReadBackFromTheRegistryFileAndIsSentWhenTheServiceCannotBeReached)
{
    for (const Via via : { Via::local, Via::remote }) {
        SCOPED_TRACE(test::describe(via));
        ServerFixture fixture;
        auto& server = *fixture.server;
        AppServerProjectRecord saved;
        saved.name = "Saved";
        server.projectRegistry().registerProject(AgentProject::ID("saved"), saved);
        // Ending a pass is what hands the registered project over for saving, and the flush then
        // waits for the writer. Without both, the subscription could read before "Projects.json"
        // holds the record.
        server.projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
        awaitTask(server.projectRegistry().manifestWriter().flush());
        // Known to the server, never written to "Projects.json": the file's registry replaces it.
        AppServerProjectRecord fresh;
        fresh.name = "Fresh";
        server.projectRegistry().registerProject(AgentProject::ID("fresh"), fresh);

        Clients clients(server);
        auto connection = clients.connect(via);
        auto list = awaitTask(connection->subscribe(ProjectListSubscription {}));
        ASSERT_TRUE(spinUntil([&] { return list->state().hasReceivedSnapshot; }));
        // Stops here on a wrong count, since the lookup in the next line throws when "saved" is
        // missing.
        ASSERT_EQ(list->state().projects.size(), 1u);
        EXPECT_EQ(list->state().projects.at(AgentProjectID("saved")).name, "Saved");
        EXPECT_FALSE(server.projectRegistry().contains(AgentProject::ID("fresh")));
    }
}

TEST(ResourceSubscription, AServerStartsWithTheRegistryItsFileHoldsAndKeepsItsRecordsWhenTheFileFallsBehind)
{
    // The file has to be in place before the fixture is constructed, because the server reads it
    // at its start. The path is therefore worked out by hand and compared with the fixture's own
    // further down.
    const auto base = test::temporaryRoot() / "base";
    AppServerProjectRecord named;
    named.name = "Named";
    named.accentColor = "orange";
    Conversation first;
    first.id = Conversation::ID("c1");
    first.name = "First";
    Conversation second;
    second.id = Conversation::ID("c2");
    second.name = "Second";
    named.conversations = { first, second };
    // Points at the second conversation and not the first, so that a reader which simply takes the
    // first one would be noticed.
    named.conversationID = second.id;
    std::filesystem::create_directories(base);
    {
        const Data bytes = ManifestWriter::encodeProjects({ { AgentProject::ID("named"), named } });
        std::ofstream(base / "Projects.json", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    ServerFixture fixture;
    auto& server = *fixture.server;
    ASSERT_EQ(fixture.base, base);
    // Read before the first save, so a save keeps what the file held.
    ASSERT_TRUE(server.projectRegistry().contains(AgentProject::ID("named")));
    EXPECT_EQ(*server.projectRegistry().record(AgentProject::ID("named")), named);
    AppServerProjectRecord added;
    added.name = "Added";
    server.projectRegistry().registerProject(AgentProject::ID("added"), added);
    server.projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
    awaitTask(server.projectRegistry().manifestWriter().flush());
    // Two records are in the file: "named", which was there before the server started, and
    // "added". A save made from a registry that had not read the file would hold only one.
    EXPECT_EQ(ManifestWriter::loadProjects(base / "Projects.json").size(), 2u);

    // A write that fails leaves the file behind the registry: the registry is not replaced by it.
    std::filesystem::remove(base / "Projects.json");
    // A directory with something in it now occupies the file's path, so it can be neither opened
    // for writing nor replaced by a renamed file, and the save has to fail.
    std::filesystem::create_directories(base / "Projects.json" / "in-the-way");
    AppServerProjectRecord unwritten;
    unwritten.name = "Unwritten";
    server.projectRegistry().registerProject(AgentProject::ID("unwritten"), unwritten);
    server.projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
    Clients clients(server);
    auto connection = clients.connect(Via::local);
    auto list = awaitTask(connection->subscribe(ProjectListSubscription {}));
    ASSERT_TRUE(spinUntil([&] { return list->state().hasReceivedSnapshot; }));
    // "named", "added" and "unwritten" are all in memory. Had the subscription reloaded from the
    // blocked path, the list would have lost them.
    EXPECT_EQ(list->state().projects.size(), 3u);
    EXPECT_TRUE(list->state().projects.contains(AgentProjectID("unwritten")));
    EXPECT_EQ(list->state().projects.at(AgentProjectID("named")).conversations, named.conversations);
}

} // namespace
} // namespace vorlix::resourceSubscriptionTests
