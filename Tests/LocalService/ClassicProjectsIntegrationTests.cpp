// The local service's classic projects as the app reaches them: created, listed and deleted
// through the app's own requests and records, kept in private files across a restart, and
// edited live over their edit stream with the app's own websocket and messages, while a second
// editor and a viewer follow.
#include "Base/Core/Data.h"
#include "Service/Classic/ProjectOperation.h"
#include "Service/Endpoints/ClassicProjectEndpoints.h"
#include "Service/Streams/EditStreamMessages.h"
#include "Service/Streams/WebsocketClient.h"
#include "Service/Transport/APIClient.h"
#include "LocalService/LocalService.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Net/WebSocket/WebSocketTask.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

using Incoming = EditStream::IncomingMessage;

// GoogleTest builds a new fixture object for each test, so every test starts its own service. The
// members are initialised in the order declared, and m_service reads m_root, so m_root has to stay
// above it.
class ClassicProjects : public ::testing::Test {
protected:
    fs::path m_root = test::temporaryRoot() / "service";
    std::unique_ptr<LocalService> m_service = std::make_unique<LocalService>(m_root, 0, 0);
    std::shared_ptr<URLSessionHTTPClient> m_http = std::make_shared<URLSessionHTTPClient>();

    // Built anew at each call because the token and port are read from the service that is running
    // now. A client held across restart() would still carry what it was given by the service that
    // is gone.
    AuthenticatedAPIClient client() const
    {
        return AuthenticatedAPIClient(m_http, m_service->sessionToken(), VorlixClientEnvironment::makeLocal(m_service->port()));
    }

    // The reset comes first so that the old service is fully destroyed before the new one opens
    // the same folder. Assigning the new pointer directly would construct the second service while
    // the first was still alive. Since m_root is unchanged, whatever is there afterwards came from
    // disk.
    void restart()
    {
        m_service.reset();
        m_service = std::make_unique<LocalService>(m_root, 0, 0);
    }

    ClassicProject create(const std::string& name)
    {
        const CreateProjectRequest request { name };
        return test::awaitTask(client().post<ProjectResponse>("projects", request)).project;
    }

    std::vector<std::string> listedNames()
    {
        std::vector<std::string> names;
        for (const ClassicProject& project : test::awaitTask(client().get<ProjectListResponse>("projects")).projects)
            names.push_back(project.name);
        // Sorted so that the expectations do not depend on the order in which the service lists
        // projects; "Sample Classic Project" then comes before "Tip Jar".
        std::sort(names.begin(), names.end());
        return names;
    }

    // A stream of the project, opened by the app's own websocket and greeted as the app greets.
    std::shared_ptr<WebSocketTask> openStream(const std::string& id, const std::string& kind, int protocolVersion, bool signedIn)
    {
        // Stays empty for a caller that is not signed in, so the upgrade request then carries no
        // Authorization header at all.
        HTTPHeaderFields headers;
        if (signedIn)
            headers["Authorization"] = "Bearer " + m_service->sessionToken();
        auto socket = WebSocketTask::make(
            { QUrl(QString::fromStdString("ws://127.0.0.1:" + std::to_string(m_service->port()) + "/projects/" + id + "/stream/" + kind)),
                headers, std::chrono::seconds(10) });
        socket->resume();
        // The display name is built from the kind, so "view" greets as "viewer" and "edit" as
        // "editer".
        const std::string greeting
            = JSON { { "type", "handshake" }, { "protocol_version", protocolVersion }, { "display_name", kind + "er" } }.dump();
        test::awaitTask(socket->send(Data(greeting.begin(), greeting.end())));
        // Reading the reply here uses it up, so the caller's first read gets whatever the service
        // sends after the handshake. A wrong reply is recorded as a failure, but the socket is
        // still returned, as the fatal ASSERT macros only work in functions returning void.
        const JSON reply = next(*socket);
        EXPECT_EQ(reply.value("type", ""), "handshake_response") << reply.dump();
        return socket;
    }

    // Takes exactly one message off the socket, waiting up to ten seconds. A binary frame fails
    // the test and yields an empty JSON value instead of dereferencing a null pointer.
    static JSON next(WebSocketTask& socket)
    {
        const auto frame = test::awaitTask(socket.receive(), std::chrono::seconds(10));
        const auto* text = std::get_if<std::string>(&frame);
        EXPECT_TRUE(text) << "the service sent a binary frame";
        return text ? JSON::parse(*text) : JSON();
    }

    // The next message of that type; presence snapshots that come between are passed over.
    static JSON nextOfType(WebSocketTask& socket, const std::string& type)
    {
        // The bound keeps a stream of endless presence snapshots from hanging the test. A message
        // of another type is recorded as a failure and is consumed too, so callers must ask for
        // messages in the order the service sends them.
        for (int i = 0; i < 10; ++i) {
            JSON message = next(socket);
            if (message.value("type", "") == type)
                return message;
            EXPECT_EQ(message.value("type", ""), "presence_snapshot") << message.dump();
        }
        ADD_FAILURE() << "no " << type;
        return {};
    }

    static Incoming decoded(const JSON& message)
    {
        // The view points into the temporary string from dump(), which lives until the end of the
        // full expression and so outlasts the decode.
        return WebsocketClient::makeIncomingDecoder().decode<Incoming>(std::string_view(message.dump()));
    }

    // Waits only for the send. The service's verdict arrives later as a "changes_result" on the
    // same socket, and the caller has to read it.
    static void upload(WebSocketTask& socket, const std::string& requestID, std::vector<ProjectOperation> operations)
    {
        const std::string text = JSONEncoder().encode(EditStream::OutgoindMessage { { requestID, std::move(operations) } });
        test::awaitTask(socket.send(Data(text.begin(), text.end())));
    }

    // The raw answer to an upgrade request: its status line and its body.
    std::pair<std::string, std::string> upgradeAnswer(const std::string& path, bool signedIn)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_service->port());
        EXPECT_TRUE(test::spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        std::string request = "GET " + path
            + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_service->port()) + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n";
        if (signedIn)
            request += "Authorization: Bearer " + m_service->sessionToken() + "\r\n";
        socket.write((request + "\r\n").c_str());
        std::string answer;
        // The bytes may arrive in pieces, so they are gathered until the peer disconnects or a
        // closing brace shows up. The first brace counts as the end of the body, which fits an
        // error object with no objects nested in it.
        test::spinUntil([&] {
            answer += socket.readAll().toStdString();
            return socket.state() != QAbstractSocket::ConnectedState || answer.find("}") != std::string::npos;
        });
        // If no line end arrived, find gives npos and substr returns the whole answer, so a failed
        // expectation still prints what was received. The body starts four characters past the
        // blank line's start, the length of "\r\n\r\n".
        const auto lineEnd = answer.find("\r\n");
        const auto bodyStart = answer.find("\r\n\r\n");
        return { answer.substr(0, lineEnd), bodyStart == std::string::npos ? std::string() : answer.substr(bodyStart + 4) };
    }
};

TEST_F(ClassicProjects, AreCreatedListedAndDeletedInPrivateFilesThatOutliveARestart)
{
    const ClassicProject created = create("Tip Jar");
    EXPECT_EQ(created.name, "Tip Jar");
    EXPECT_FALSE(created.currentCommitID);
    EXPECT_EQ(listedNames(), (std::vector<std::string> { "Sample Classic Project", "Tip Jar" }));
    // The file is named after the project's id, not its display name.
    const fs::path file = m_root / "classic" / (created.id.base + ".json");
    ASSERT_TRUE(fs::exists(file));
    // The mask keeps just the nine owner, group and other bits, and the comparison is exact: the
    // folder must be 0700 and the file 0600, so one extra group read bit would fail the test.
    EXPECT_EQ(fs::status(m_root / "classic").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // The sample is made once, not again at each start.
    restart();
    EXPECT_EQ(listedNames(), (std::vector<std::string> { "Sample Classic Project", "Tip Jar" }));
    const auto fetched = test::awaitTask(client().get<ProjectResponse>("projects/" + created.id.base));
    EXPECT_EQ(fetched.project, created);

    // The restart after the deletion shows that it reached the disk: a project dropped only from
    // memory would be listed again.
    test::awaitTask(deleteProjects(client(), { created.id }));
    restart();
    EXPECT_EQ(listedNames(), (std::vector<std::string> { "Sample Classic Project" }));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ClassicProjects, TheEditStreamSendsTheContentAndAnswersEachUploadWhileOthersFollow)
{
    const ClassicProject project = create("Tip Jar");
    const std::string& id = project.id.base;
    auto editor = openStream(id, "edit", 3, true);
    const Incoming snapshot = decoded(nextOfType(*editor, "content_snapshot"));
    // Fatal on purpose, since std::get below would throw if the message held another alternative.
    ASSERT_EQ(snapshot.type(), Incoming::MessageType::contentSnapshot);
    const auto& content = std::get<Incoming::ContentSnapshot>(snapshot.value);
    EXPECT_EQ(content.project.id, project.id);
    EXPECT_EQ(content.name, "Tip Jar");
    EXPECT_EQ(content.code, "");
    auto other = openStream(id, "edit", 3, true);
    // This snapshot has to be read before the upload. Left in the queue, it would be the first
    // thing met when the test later looks for "content_update", and nextOfType would report it as
    // a failure.
    nextOfType(*other, "content_snapshot");
    // The viewer connects without signing in and speaks protocol version 1. Plain next is used, so
    // the update must be the very first message after the handshake, with exactly these fields.
    auto viewer = openStream(id, "view", 1, false);
    EXPECT_EQ(next(*viewer), (JSON { { "type", "update" }, { "project_name", "Tip Jar" }, { "code", "" } }));

    // One answer of the agent, as the app uploads it: its snapshot, message, commit and the
    // pointer moved to the commit.
    const std::string code = "Text(\"Tip Jar\")";
    const ProjectSnapshot::ID snapshotID("s-1");
    Commit commit;
    commit.id = Commit::ID("c-1");
    commit.projectSnapshotID = snapshotID;
    commit.messageID = Message::ID("m-1");
    // The order matters: the snapshot and message come before the commit that names them, and the
    // commit before the pointer that selects it. The second upload below shows that a pointer to
    // an unknown commit is refused.
    upload(*editor, "r-1",
        { ProjectOperation::setRollbackCommit(std::nullopt),
            ProjectOperation::createOrUpdateSnapshot(snapshotID, "Tip Jar", code, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt),
            ProjectOperation::createOrUpdateMessage(Message::ID("m-1"),
                { MessageContentBlock::Text { "I made Tip Jar.", Date { 788000000.25 }, Date { 788000001.5 } } }, Message::Role::assistant,
                code, std::nullopt, snapshotID, std::nullopt, std::nullopt),
            ProjectOperation::createCommit(commit), ProjectOperation::setCurrentCommit(commit.id) });
    const Incoming result = decoded(nextOfType(*editor, "changes_result"));
    ASSERT_EQ(result.type(), Incoming::MessageType::changesResult);
    const auto& answered = std::get<Incoming::ChangesResult>(result.value);
    EXPECT_EQ(answered.requestID, "r-1");
    const auto* updates = std::get_if<Incoming::ContentUpdates>(&answered.outcome);
    ASSERT_TRUE(updates) << "the upload was refused";
    EXPECT_EQ(updates->code, code);
    ASSERT_TRUE(updates->project);
    EXPECT_EQ(updates->project->currentCommitID, commit.id);
    ASSERT_EQ(updates->commits.size(), 1u);
    // The uploaded commit did not state its changes. The snapshot keeps the name "Tip Jar" and
    // turns the empty code into the new text, so code is the only property expected here.
    EXPECT_EQ(updates->commits[0].changes, std::set { Commit::ChangedProperty::code });
    ASSERT_EQ(updates->messages.size(), 1u);
    EXPECT_EQ(updates->messages[0].snapshotID, snapshotID);
    // The app writes the block's times as numbers; the stream carries them as the service's dates.
    EXPECT_EQ(updates->messages[0].contentBlocks[0].times(),
        std::pair(std::optional(Date { 788000000.25 }), std::optional(Date { 788000001.5 })));

    // The sender gets a "changes_result", while the other editor learns of the same change through
    // a "content_update" and the viewer through an "update".
    const Incoming followed = decoded(nextOfType(*other, "content_update"));
    EXPECT_EQ(std::get<Incoming::ContentUpdates>(followed.value).code, code);
    EXPECT_EQ(nextOfType(*viewer, "update").value("code", ""), code);

    // An upload that points at no commit changes nothing, not even the parts before the fault.
    upload(*editor, "r-2",
        { ProjectOperation::setContent("broken", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
              std::nullopt, std::nullopt, std::nullopt),
            ProjectOperation::setCurrentCommit(Commit::ID("no-such-commit")) });
    // The refusal answers the whole request, although its first operation was valid. That "broken"
    // was not kept is proved after the restart, where the code is still that of the first upload.
    const Incoming refused = decoded(nextOfType(*editor, "changes_result"));
    const auto* error = std::get_if<Incoming::ChangesError>(&std::get<Incoming::ChangesResult>(refused.value).outcome);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "No commit no-such-commit");

    // What was accepted is kept: a new editor after a restart starts from it.
    for (auto* socket : { &editor, &other, &viewer })
        (*socket)->cancel();
    restart();
    auto later = openStream(id, "edit", 3, true);
    // Copied, not bound by reference as above, because the decoded message is a temporary that
    // dies at the end of this statement.
    const auto again = std::get<Incoming::ContentSnapshot>(decoded(nextOfType(*later, "content_snapshot")).value);
    EXPECT_EQ(again.code, code);
    EXPECT_EQ(again.project.currentCommitID, commit.id);
    EXPECT_EQ(again.messages.size(), 1u);
    later->cancel();
}

TEST_F(ClassicProjects, AStreamTheAccountCannotHaveIsRefusedInTheServicesErrorShape)
{
    const std::string sample = LocalService::classicProjectID;
    // An empty message means that the wording is not checked, only the status and the shape of the
    // body.
    struct Case {
        std::string path;
        bool signedIn;
        std::string status;
        std::string message;
    };
    // Viewing needs no sign-in, so an unknown project answers 404 there too, while editing the
    // existing sample without a token answers 401. In the last path %2F is an encoded slash: the
    // id would decode to "../account", which must not lead out of the projects.
    for (const Case& refusal : {
             Case { "/projects/no-such-project/stream/edit", true, "HTTP/1.1 404", "No project no-such-project" },
             Case { "/projects/no-such-project/stream/view", false, "HTTP/1.1 404", "No project no-such-project" },
             Case { "/projects/" + sample + "/stream/edit", false, "HTTP/1.1 401", "Sign in to the Vorlix local service first" },
             Case { "/projects/" + sample + "/stream/other", true, "HTTP/1.1 404", "" },
             Case { "/projects/..%2Faccount/stream/edit", true, "HTTP/1.1 404", "" },
         }) {
        SCOPED_TRACE(refusal.path);
        const auto [line, body] = upgradeAnswer(refusal.path, refusal.signedIn);
        EXPECT_TRUE(line.starts_with(refusal.status)) << line;
        // With exceptions turned off, malformed text gives a discarded value that is not an
        // object, so the assertion below can report the body instead of the parse throwing.
        const JSON error = JSON::parse(body, nullptr, false);
        ASSERT_TRUE(error.is_object()) << body;
        EXPECT_TRUE(error.contains("status")) << body;
        if (!refusal.message.empty()) {
            EXPECT_EQ(error.value("message", ""), refusal.message);
        }
    }
    // The app's own socket is told the upgrade failed; the sample's stream opens.
    auto refused = WebSocketTask::make(
        { QUrl(QString::fromStdString("ws://127.0.0.1:" + std::to_string(m_service->port()) + "/projects/no-such-project/stream/edit")), {},
            std::chrono::seconds(10) });
    refused->resume();
    // The refusal surfaces from receive, not from resume. If receive returns normally the test
    // fails, and an exception of another type is not caught here, so GoogleTest reports it.
    try {
        test::awaitTask(refused->receive());
        ADD_FAILURE() << "the stream opened";
    } catch (const WebSocketTaskError& error) {
        EXPECT_EQ(error.errorCase(), WebSocketTaskError::Case::upgradeFailed) << error.description();
    }
    // Opened last, so it also shows that the service still accepts a valid stream after all the
    // refusals.
    auto opened = openStream(sample, "edit", 3, true);
    EXPECT_NE(std::get<Incoming::ContentSnapshot>(decoded(nextOfType(*opened, "content_snapshot")).value).code.find("Hello Classic"),
        std::string::npos);
    opened->cancel();
}

} // namespace
