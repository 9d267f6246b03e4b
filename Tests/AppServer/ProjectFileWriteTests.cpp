/*
 * Checks what happens when a client writes a project file: the bytes on disk, the messages to
 * other watchers, the accent colour taken from a colour set, and the refusal of paths that leave
 * the project. Two connections share one server: `writer` sends the writes and `watcher` records
 * what reaches somebody else. Event strings start with the subscription's id, and taking them
 * empties the queue, so each check sees just what came since the one before.
 */
#include "AppServerTestSupport.h"
#include "Base/Core/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace vorlix::projectFileWriteTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::QueueSubscriber;
using test::ServerFixture;
using Message = AppServerClientMessage;

// A server whose registry cannot be saved while `failSaves` is set.
class WriteServer : public test::ObservedAppServer {
public:
    template<class... Arguments>
    explicit WriteServer(Arguments&&... arguments) : ObservedAppServer(std::forward<Arguments>(arguments)...)
    {
        // The hook looks at the flag at every save, so a test can let the first saves succeed and
        // make later ones fail.
        test::registry(*this).watchSaves([this] {
            if (failSaves)
                throw GenericError("the disk is full");
        });
    }
    bool failSaves = false;
};

// The member order matters. `server` and `projectURL` are initialised from `fixture`, and the
// subscribers, declared last, are destroyed before the server they are connected to.
struct WriteFixture {
    ServerFixture fixture { VorlixClientEnvironment::makeLocal(1), [](ServiceSession session, std::string email, AppServer::Environment environment) {
                               return std::make_unique<WriteServer>(std::move(session), std::move(email), std::move(environment));
                           } };
    // The cast holds because the factory passed to `fixture` creates a WriteServer.
    WriteServer& server = static_cast<WriteServer&>(*fixture.server);
    AgentProject::ID projectID { "p1" };
    fs::path projectURL = fixture.base / "Projects" / "p1";
    QueueSubscriber writer;
    QueueSubscriber watcher;

    WriteFixture()
    {
        // The folder and the record are in place before either connection opens, so the tests
        // start from a project that is already known.
        fs::create_directories(projectURL);
        server.projectRegistry().registerProject(projectID, ServerFixture::localProject());
        writer.open(server);
        watcher.open(server);
    }
    // Waits for both disconnections while the server still exists, since the members are destroyed
    // after this body.
    ~WriteFixture()
    {
        awaitTask(writer.connection->disconnect());
        awaitTask(watcher.connection->disconnect());
    }

    void watchText(QueueSubscriber& subscriber, const std::string& id, const std::string& path)
    {
        subscriber.subscribe(server, id, "fileText", FileTextSubscription { projectID, ProjectFilePath(path) });
    }
    // Sends from the writer's connection and waits for the request to end. A refused write
    // therefore surfaces here as an exception.
    void write(const std::string& path, const std::string& content)
    {
        awaitTask(writer.connection->send(Message::WriteFile { projectID, ProjectFilePath(path), content }));
    }
};

// A file that does not exist reads as an empty string, the same as an empty file.
std::string readWritten(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Components are decimal fractions written as strings, the form in which the tests pass them, for
// example "0.500".
std::string colorSet(const std::string& red, const std::string& green, const std::string& blue)
{
    return R"({"colors":[{"idiom":"universal","color":{"color-space":"srgb","components":{"alpha":"1.000","red":")" + red + R"(","green":")"
        + green + R"(","blue":")" + blue + R"("}}}],"info":{"author":"xcode","version":1}})";
}

// Matches on the subscription id "list" as well as on the kind of event, so the project list has
// to be subscribed to under that id.
std::size_t upserts(const std::vector<std::string>& events)
{
    return std::count_if(events.begin(), events.end(), [](const std::string& event) { return event.starts_with("list {\"upsert\""); });
}

TEST(ProjectFileWrites, CreateTheFoldersAndReachOnlyTheOtherConnectionsWatchers)
{
    WriteFixture f;
    f.watchText(f.writer, "mine", "Sources/New/File.swift");
    f.watchText(f.watcher, "theirs", "Sources/New/File.swift");
    f.watchText(f.watcher, "elsewhere", "Sources/Other.swift");

    f.write("Sources/New/File.swift", "let answer = 42");
    EXPECT_EQ(readWritten(f.projectURL / "Sources" / "New" / "File.swift"), "let answer = 42");
    // The writer watches the same file under "mine" but gets no echo of its own write.
    EXPECT_TRUE(f.writer.take().empty());
    // Comparing the whole queue also shows that the watcher of "Sources/Other.swift" heard
    // nothing.
    EXPECT_EQ(f.watcher.take(), std::vector<std::string> { R"(theirs {"content":"let answer = 42"})" });

    // Replaced whole, by a second write of the same file.
    f.write("Sources/New/File.swift", "let answer = 7");
    EXPECT_EQ(readWritten(f.projectURL / "Sources" / "New" / "File.swift"), "let answer = 7");
    EXPECT_EQ(f.watcher.take(), std::vector<std::string> { R"(theirs {"content":"let answer = 7"})" });
}

TEST(ProjectFileWrites, AnAccentColourSetSetsTheRecordsColourOnceAndASaveFailureIsLogged)
{
    WriteFixture f;
    const std::string path = "App/Assets.xcassets/AccentColor.colorset/Contents.json";
    f.watchText(f.watcher, "color", path);
    f.watcher.subscribeToProjectList(f.server, "list");

    f.write(path, colorSet("1.000", "0.500", "0.000"));
    // Each component is scaled to 255 and rounded: 1.000 gives FF, 0.500 gives 127.5 and so 80,
    // and 0.000 gives 00.
    EXPECT_EQ(f.server.projectRegistry().record(f.projectID)->accentColor, "#FF8000");
    auto events = f.watcher.take();
    EXPECT_EQ(upserts(events), 1u);
    ASSERT_EQ(events.size(), 2u);
    // The text of the file goes out before the changed project entry.
    EXPECT_TRUE(events[0].starts_with("color ")) << events[0];
    EXPECT_NE(events[1].find("#FF8000"), std::string::npos) << events[1];

    // The same colour again: the text goes out, the list hears nothing.
    f.write(path, colorSet("1.000", "0.500", "0.000"));
    events = f.watcher.take();
    EXPECT_EQ(upserts(events), 0u);
    EXPECT_EQ(events.size(), 1u);

    // A registry that cannot be saved: the change is logged by project and still goes out.
    f.server.failSaves = true;
    Logger::Capture capture;
    f.write(path, colorSet("0.000", "0.000", "1.000"));
    // The failed save does not undo the change: the record in memory has the new colour, and the
    // write itself does not throw.
    EXPECT_EQ(f.server.projectRegistry().record(f.projectID)->accentColor, "#0000FF");
    EXPECT_EQ(upserts(f.watcher.take()), 1u);
    EXPECT_TRUE(capture.contains("Could not save the registry after the accent colour of project p1 changed: the disk is full"));
}

TEST(ProjectFileWrites, APathThatLeadsOutOfTheProjectWritesNothingAndFailsTheRequest)
{
    WriteFixture f;
    const auto outside = f.fixture.base / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside, f.projectURL / "out");
    // Registers ".." as a project, so that its case cannot fail merely because the project is
    // unknown.
    f.server.projectRegistry().registerProject(AgentProject::ID(".."), ServerFixture::localProject());

    // `wouldBe` is where simply joining the paths would lead. For "Sources/../../../x" the three
    // steps up from "Projects/p1/Sources" end in the base folder, hence "x" directly below it.
    const struct {
        const char* name;
        std::string projectID;
        std::string path;
        fs::path wouldBe;
    } cases[] = {
        { "a parent-folder component", "p1", "../x", f.fixture.base / "Projects" / "x" },
        { "deeper up", "p1", "Sources/../../../x", f.fixture.base / "x" },
        { "an absolute path", "p1", (outside / "abs.swift").string(), outside / "abs.swift" },
        { "a link out of the project", "p1", "out/y.swift", outside / "y.swift" },
        { "a project that is no folder name", "..", "x.swift", f.fixture.base / "x.swift" },
        { "the project folder itself", "p1", "", f.projectURL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.watcher.subscribe(f.server, "watch", "fileText", FileTextSubscription { AgentProject::ID(c.projectID), ProjectFilePath(c.path) });
        EXPECT_ANY_THROW(
            awaitTask(f.writer.connection->send(Message::WriteFile { AgentProject::ID(c.projectID), ProjectFilePath(c.path), "escaped" })));
        // Asks for a regular file rather than for existence, because the last case names the
        // project folder, which does exist.
        EXPECT_FALSE(fs::is_regular_file(c.wouldBe));
        EXPECT_TRUE(f.watcher.take().empty());
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

} // namespace
} // namespace vorlix::projectFileWriteTests
