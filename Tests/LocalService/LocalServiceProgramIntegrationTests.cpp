// The local service as scripts/run starts it: its own program on free loopback ports, a data
// folder of the test's, reached over HTTP, by real git and by the app's own in-app agent.
#include "AI/InApp/AICoder.h"
#include "Base/Core/UUID.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Settings/UserDefaults.h"
#include "LocalService/Model/Scripts/AppSketch.h"
#include "StandIns/XcodeTools/SwiftSourceCheck.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/FakeMessagesServer.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include "LocalService/LocalServiceProgram.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

using namespace vorlix::test::serviceProgram;

TEST_F(LocalServiceProgram, SaysWhatItIsOnStartAndOnItsPages)
{
    start();
    for (const quint16 port : { m_port, m_webPort }) {
        SCOPED_TRACE(port);
        const Reply home = send("GET", "/", {}, {}, port);
        EXPECT_EQ(home.status, 200);
        EXPECT_NE(home.body.find(banner), std::string::npos);
        const Reply page = send("GET",
            "/authenticate?redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=a%22b&code_challenge=" + challengeOf(verifier)
                + "&code_challenge_method=S256",
            {}, {}, port);
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find(banner), std::string::npos);
        EXPECT_NE(page.body.find(">Continue as Test User</button>"), std::string::npos);
        // The state comes back into the page only as text of an attribute.
        EXPECT_NE(page.body.find("value=\"a&quot;b\""), std::string::npos) << page.body;
    }
    const std::string output = stop();
    EXPECT_EQ(output.substr(0, output.find('\n')), banner);
    // Its data holds the account's token: only its owner may look in.
    EXPECT_EQ(fs::status(m_data).permissions() & fs::perms::all, fs::perms::owner_all);
}

// Without a session's runtime folder the service names itself in a folder under this user's own
// cache. The shared temporary folder is not used for it: another user who made the name there
// first would keep the service from starting.
TEST_F(LocalServiceProgram, WithoutARuntimeFolderItNamesItselfWhereNoOtherUserCanGetFirst)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a folder as another user";
    const auto asNobody = [](const fs::path& folder) {
        fs::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    };
    asNobody(test::temporaryRoot() / "tmp" / ("vorlix-" + std::to_string(::getuid())));
    auto environment = Process::Environment::current();
    environment.unset("XDG_RUNTIME_DIR");
    m_environment = environment;
    start();
    const fs::path standIn = test::temporaryRoot() / "home/.cache/vorlix/runtime";
    EXPECT_TRUE(fs::exists(standIn / "vorlix-local-service/service.json"));
    EXPECT_EQ(fs::status(standIn).permissions() & fs::perms::all, fs::perms::owner_all);
    stop();

    // When that folder cannot be had, the service says which it is and why it uses it.
    fs::remove_all(standIn);
    asNobody(standIn);
    const auto refused = refusedStart({});
    EXPECT_EQ(refused.status, Process::ExitStatus::exited(1));
    EXPECT_NE(refused.standardError.find(standIn.string()), std::string::npos) << refused.standardError;
    EXPECT_NE(refused.standardError.find("XDG_RUNTIME_DIR is not set"), std::string::npos) << refused.standardError;
}

TEST_F(LocalServiceProgram, ContinueRedirectsToTheCallbackWithCodeAndState)
{
    start();
    const std::string challenge = "&code_challenge=" + challengeOf(verifier) + "&code_challenge_method=S256";
    const Reply button = pressContinue("redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=s%26t" + challenge);
    ASSERT_EQ(button.status, 302);
    const QUrl callback(QString::fromStdString(button.location));
    EXPECT_EQ(callback.scheme(), QStringLiteral("vorlix"));
    EXPECT_EQ(callback.host(), QStringLiteral("auth"));
    EXPECT_EQ(callback.path(), QStringLiteral("/callback"));
    const QUrlQuery query(callback);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code")).size(), 32);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), QStringLiteral("s&t"));

    // The code signs in whoever holds it: it goes only to the app's own callback, whose scheme
    // only the app takes, and only for a sign-in whose PKCE challenge the exchange must answer.
    // A listener on a port of this machine is anybody's.
    struct Case {
        std::string query;
        int status;
    };
    for (const Case& c : std::vector<Case> { { "redirect_uri=http%3A%2F%2F127.0.0.1%3A8123%2Fcb" + challenge, 400 },
             { "redirect_uri=http%3A%2F%2Flocalhost%2Fcb" + challenge, 400 }, { "redirect_uri=https%3A%2F%2F%5B%3A%3A1%5D%2Fcb" + challenge, 400 },
             { "redirect_uri=https%3A%2F%2Fevil.example%2Fcb" + challenge, 400 }, { "redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback.evil" + challenge, 400 },
             { "redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback%3Fcode%3Dplanted" + challenge, 400 }, { "redirect_uri=javascript%3Aalert(1)" + challenge, 400 },
             { "redirect_uri=file%3A%2F%2F%2Fetc%2Fpasswd" + challenge, 400 },
             { "redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback", 400 },
             { "redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&code_challenge=" + challengeOf(verifier), 400 },
             { "redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&code_challenge=" + challengeOf(verifier) + "&code_challenge_method=plain", 400 },
             { "redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&code_challenge=short&code_challenge_method=S256", 400 },
             { "redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback" + challenge, 302 } }) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(get("/authenticate?" + c.query + "&state=s").status, c.status == 302 ? 200 : c.status);
        // The same fields posted straight to the button's address, without the page's form.
        const Reply posted = send("POST", "/authenticate/continue", c.query + "&state=s");
        EXPECT_EQ(posted.status, c.status == 302 ? 403 : c.status);
        EXPECT_TRUE(posted.location.empty()) << posted.location;
        const Reply pressed = pressContinue(c.query + "&state=s");
        EXPECT_EQ(pressed.status, c.status);
        EXPECT_EQ(pressed.location.empty(), c.status != 302) << pressed.location;
    }
}

// Only the page's own form mints a code: a web page elsewhere can make the browser ask for the
// button's address as often as it likes (it never reads an answer), but neither signs in a
// challenge of its own nor pushes out the code the app's sign-in waits for.
TEST_F(LocalServiceProgram, OnlyTheSignInPagesFormMintsACodeAndTheAppsPendingCodeStays)
{
    start();
    const std::string app = "redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=app&code_challenge=" + challengeOf(verifier)
        + "&code_challenge_method=S256";
    const Reply pressed = pressContinue(app);
    ASSERT_EQ(pressed.status, 302);
    const std::string code = QUrlQuery(QUrl(QString::fromStdString(pressed.location))).queryItemValue(QStringLiteral("code")).toStdString();

    for (int page = 0; page < 40; ++page) {
        const std::string theirs = "redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=p&code_challenge="
            + challengeOf("a-page-of-somebody-elses-number-" + std::to_string(page)) + "&code_challenge_method=S256";
        for (const Reply& tried : { get("/authenticate/continue?" + theirs), send("POST", "/authenticate/continue", theirs),
                 send("POST", "/authenticate/continue", theirs + "&form_token=" + std::string(64, '0')) }) {
            EXPECT_TRUE(tried.location.empty()) << tried.location;
            EXPECT_NE(tried.status, 302);
        }
    }
    const Reply exchanged
        = send("POST", "/users/handoff-codes/exchange", JSON({ { "code", code }, { "code_verifier", verifier } }).dump());
    EXPECT_EQ(exchanged.status, 200) << exchanged.body;
}

TEST_F(LocalServiceProgram, HandoffSignsInOncePerCodeAndOnlyWithTheVerifier)
{
    start();
    const auto codeFor = [&](const std::string& challenge) {
        const Reply button
            = pressContinue("redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=s&code_challenge=" + challenge + "&code_challenge_method=S256");
        return QUrlQuery(QUrl(QString::fromStdString(button.location))).queryItemValue(QStringLiteral("code")).toStdString();
    };
    const auto exchange = [&](const std::string& code, const std::string& codeVerifier) {
        return send("POST", "/users/handoff-codes/exchange", JSON({ { "code", code }, { "code_verifier", codeVerifier } }).dump());
    };
    const std::string code = codeFor(challengeOf(verifier));
    const Reply wrong = exchange(code, "another-verifier");
    EXPECT_EQ(wrong.status, 401);
    // A failed exchange spends the code too: guesses at the verifier get one try each.
    EXPECT_EQ(exchange(code, verifier).status, 401);

    const std::string fresh = codeFor(challengeOf(verifier));
    const Reply signedIn = exchange(fresh, verifier);
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    const JSON answer = JSON::parse(signedIn.body);
    EXPECT_EQ(answer.at("user").at("email"), "test-user@example.com");
    EXPECT_FALSE(answer.at("session_token").get<std::string>().empty());
    EXPECT_EQ(exchange(fresh, verifier).status, 401);
    EXPECT_EQ(exchange("made-up", verifier).status, 401);
    EXPECT_EQ(send("POST", "/users/handoff-codes/exchange", "not json").status, 400);
}

TEST_F(LocalServiceProgram, AnswersTheSignedInUserTheSampleProjectItsAllowanceNoMCPServersAndTheLinkedGitHubAccount)
{
    start();
    const std::string token = signIn();
    ASSERT_FALSE(token.empty());

    const Reply me = get("/users/me", token);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(JSON::parse(me.body).at("user").at("id"), "test-user");
    EXPECT_EQ(get("/users/me").status, 401);
    EXPECT_EQ(get("/users/me", "not-the-token").status, 401);

    const Reply projects = get("/projects/v2", token);
    ASSERT_EQ(projects.status, 200);
    const JSON list = JSON::parse(projects.body).at("projects");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].at("id"), "sample-project");

    for (const char* path : { "/mcp/servers", "/mcp/servers/resolved" }) {
        SCOPED_TRACE(path);
        const Reply servers = get(path, token);
        ASSERT_EQ(servers.status, 200);
        EXPECT_EQ(JSON::parse(servers.body), JSON({ { "servers", JSON::array() } }));
        EXPECT_EQ(get(path).status, 401);
    }
    // Nothing of the message allowance is used.
    const Reply usage = get("/messages/usage", token);
    ASSERT_EQ(usage.status, 200);
    EXPECT_EQ(JSON::parse(usage.body).at("usage_type"), "free");
    EXPECT_EQ(JSON::parse(usage.body).at("free_daily_credits").at("used_amount"), 0);
    // A GitHub account is linked, with the App installed on it.
    const Reply gitHub = get("/github/account", token);
    ASSERT_EQ(gitHub.status, 200);
    EXPECT_EQ(JSON::parse(gitHub.body).at("account").at("login"), "test-user");
}

// The app shows the message of the service's error body; a path the service does not have, or
// a request without the session, gets one too.
TEST_F(LocalServiceProgram, AnswersWhatItDoesNotServeInTheServicesErrorShape)
{
    start();
    const std::string token = signIn();
    struct Case {
        const char* method;
        const char* path;
        bool signedIn;
        int status;
    };
    for (const Case& c : std::vector<Case> { { "GET", "/nothing", true, 404 }, { "GET", "/users/mee", true, 404 },
             { "GET", "/projects/v2", false, 401 }, { "GET", "/mcp/servers", false, 401 }, { "DELETE", "/projects/v2", true, 404 },
             { "GET", "/authenticatex", false, 401 }, { "GET", "/anthropicx/v1/messages", true, 404 },
             { "GET", "/projects/v2/no-such-project", true, 404 }, { "GET", "/projects/v2/..%2F..%2Faccount.json", true, 404 } }) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const Reply answer = send(c.method, c.path, {}, c.signedIn ? token : std::string());
        EXPECT_EQ(answer.status, c.status);
        const JSON body = JSON::parse(answer.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << answer.body;
        EXPECT_TRUE(body.contains("message") && body["message"].is_string() && !body["message"].get<std::string>().empty()) << answer.body;
        EXPECT_TRUE(body.contains("status") && body["status"].is_string()) << answer.body;
    }
}

TEST_F(LocalServiceProgram, HostsTheSampleProjectAndItsMetadataOverSmartHTTP)
{
    start();
    const std::string token = signIn();
    const std::string header = "http.extraHeader=Authorization: Bearer " + token;
    const fs::path root = test::temporaryRoot();

    // Without the token git is turned away.
    auto refused = git(root, { "-c", "credential.helper=", "-c", "core.askPass=true", "clone", "-q", repositoryURL(), "refused" });
    EXPECT_FALSE(refused.status.isSuccess());

    auto cloned = git(root, { "-c", header, "clone", "-q", repositoryURL(), "clone" });
    ASSERT_TRUE(cloned.status.isSuccess()) << cloned.standardError;
    EXPECT_TRUE(fs::exists(root / "clone" / "README.md"));

    // As the app's git sends it: the token as the password of the user "t", and of no other.
    const auto basic = [&](const std::string& user) {
        return "http.extraHeader=Authorization: Basic " + QByteArray::fromStdString(user + ":" + token).toBase64().toStdString();
    };
    const struct {
        const char* user;
        bool served;
    } users[] = { { "t", true }, { "x", false }, { "", false }, { "tt", false } };
    for (const auto& user : users) {
        SCOPED_TRACE(std::string("user \"") + user.user + "\"");
        const std::string folder = std::string("as-") + user.user;
        auto result = git(root,
            { "-c", basic(user.user), "-c", "credential.helper=", "-c", "core.askPass=true", "clone", "-q", repositoryURL(), folder });
        EXPECT_EQ(result.status.isSuccess(), user.served) << result.standardError;
        EXPECT_EQ(fs::exists(root / folder / "README.md"), user.served);
    }

    // A turn's commit goes back to the remote's main.
    test::writeFile(root / "clone" / "NOTES.md", "hello\n");
    ASSERT_TRUE(git(root / "clone", { "add", "NOTES.md" }).status.isSuccess());
    ASSERT_TRUE(git(root / "clone", { "commit", "-q", "-m", "Add note" }).status.isSuccess());
    auto pushed = git(root / "clone", { "-c", header, "push", "-q", "origin", "main" });
    ASSERT_TRUE(pushed.status.isSuccess()) << pushed.standardError;
    auto again = git(root, { "-c", header, "clone", "-q", repositoryURL(), "again" });
    ASSERT_TRUE(again.status.isSuccess()) << again.standardError;
    EXPECT_EQ(test::readFile(root / "again" / "NOTES.md"), "hello\n");

    auto metadata = git(root, { "-c", header, "clone", "-q", repositoryURL("/metadata"), "metadata" });
    ASSERT_TRUE(metadata.status.isSuccess()) << metadata.standardError;
    EXPECT_TRUE(fs::exists(root / "metadata" / ".git"));
}

TEST_F(LocalServiceProgram, SecondStartFindsTheSameAccountAndResetStartsAfresh)
{
    start();
    const std::string first = signIn();
    ASSERT_FALSE(first.empty());
    stop();

    start();
    EXPECT_EQ(get("/users/me", first).status, 200);
    EXPECT_EQ(signIn(), first);
    stop();

    start({ "--reset" });
    EXPECT_EQ(get("/users/me", first).status, 401);
    const std::string renewed = signIn();
    EXPECT_FALSE(renewed.empty());
    EXPECT_NE(renewed, first);
}

// The agent keeps a conversation's message ids in its transcript, and the conversation goes on
// after the service (with the app) started again: the model's answers never repeat an id of an
// earlier start, in either API.
TEST_F(LocalServiceProgram, TheModelsAnswersKeepIdsOfTheirOwnAcrossStarts)
{
    // The ids an answer's events carry: its message's, or its response's and output items'.
    const auto idsOf = [](const std::string& body) {
        std::vector<std::string> ids;
        for (std::size_t at = 0; (at = body.find("data: ", at)) != std::string::npos;) {
            at += 6;
            const JSON event = JSON::parse(body.substr(at, body.find('\n', at) - at));
            for (const char* key : { "message", "response", "item" }) {
                if (event.contains(key) && event[key].is_object() && event[key].contains("id"))
                    ids.push_back(event[key]["id"].get<std::string>());
            }
        }
        return ids;
    };
    const std::string messages = JSON({ { "model", "claude-sonnet-4-6" }, { "stream", true },
                                          { "messages", JSON::array({ { { "role", "user" }, { "content", "A tip calculator" } } }) } })
                                     .dump();
    const std::string responses
        = JSON({ { "model", "gpt-5.5" }, { "stream", true },
                   { "input", JSON::array({ { { "type", "message" }, { "role", "user" },
                                  { "content", JSON::array({ { { "type", "input_text" }, { "text", "A tip calculator" } } }) } } }) } })
              .dump();
    std::vector<std::set<std::string>> starts;
    std::string token;
    for (int start = 0; start < 2; ++start) {
        this->start();
        if (token.empty())
            token = signIn();
        auto& ids = starts.emplace_back();
        for (int turn = 0; turn < 3; ++turn) {
            for (const auto& [path, body] : { std::pair { "/anthropic/v1/messages", messages }, std::pair { "/openai/v1/responses", responses } }) {
                const Reply answer = send("POST", path, body, token);
                ASSERT_EQ(answer.status, 200) << path << ": " << answer.body;
                const auto given = idsOf(answer.body);
                EXPECT_FALSE(given.empty()) << path << ": " << answer.body;
                ids.insert(given.begin(), given.end());
            }
        }
        stop();
    }
    std::vector<std::string> repeated;
    std::set_intersection(starts[0].begin(), starts[0].end(), starts[1].begin(), starts[1].end(), std::back_inserter(repeated));
    EXPECT_TRUE(repeated.empty()) << "the second start gave ids of the first: " << ::testing::PrintToString(repeated);
    // Within one start every answer has ids of its own too.
    EXPECT_GE(starts[0].size(), 9u);
}

// What a streamed answer says: its text, and the input of its tool call (with the tool's name).
struct Streamed {
    std::string text;
    std::string tool;
    std::string toolInput;
};

Streamed readStream(const std::string& body)
{
    Streamed streamed;
    std::size_t at = 0;
    while ((at = body.find("data: ", at)) != std::string::npos) {
        at += 6;
        const auto end = body.find('\n', at);
        const JSON event = JSON::parse(body.substr(at, end - at));
        if (event.value("type", "") == "content_block_start" && event["content_block"].value("type", "") == "tool_use")
            streamed.tool = event["content_block"].value("name", "");
        if (event.value("type", "") == "content_block_delta") {
            const JSON& delta = event["delta"];
            if (delta.value("type", "") == "text_delta")
                streamed.text += delta.value("text", "");
            if (delta.value("type", "") == "input_json_delta")
                streamed.toolInput += delta.value("partial_json", "");
        }
    }
    return streamed;
}

TEST_F(LocalServiceProgram, ModelLooksForTheAppWritesTheWordsOfAProjectWithoutOneIntoNotesAndTitlesTheCommit)
{
    start();
    const std::string token = signIn();
    const JSON userMessage { { "role", "user" },
        { "content", JSON::array({ { { "type", "text" }, { "text", "<system-reminder>Mind the rules.</system-reminder>" } },
                         { { "type", "text" }, { "text", "Remember the milk" } } }) } };
    const auto ask = [&](const JSON& messages, const JSON& systemPrompt) {
        return send("POST", "/anthropic/v1/messages?beta=true",
            JSON({ { "model", "claude-sonnet-4-6" }, { "stream", true }, { "system", systemPrompt }, { "messages", messages } }).dump(), token);
    };
    const JSON system = JSON::array({ { { "type", "text" }, { "text", "You are an agent.\nWorking directory: /tmp/project \"a\"\nBe brief." } } });
    // Claude Code tells the model its environment in a message of the system's after the user's.
    const JSON environment { { "role", "system" },
        { "content", JSON::array({ { { "type", "text" }, { "text", "# Environment\n - Primary working directory: /tmp/project \"a\"\n - Platform: linux" } } }) } };
    struct Case {
        const char* name;
        JSON system;
        JSON messages;
    };
    for (const Case& c : std::vector<Case> { { "in the system prompt", system, JSON::array({ userMessage }) },
             { "in a system message", JSON::array({ { { "type", "text" }, { "text", "You are an agent." } } }), JSON::array({ userMessage, environment }) } }) {
        SCOPED_TRACE(c.name);
        // It looks for the app first.
        const Reply first = ask(c.messages, c.system);
        ASSERT_EQ(first.status, 200) << first.body;
        const Streamed read = readStream(first.body);
        EXPECT_EQ(read.tool, "Read");
        EXPECT_EQ(JSON::parse(read.toolInput).at("file_path"), "/tmp/project \"a\"/App/ContentView.swift");
    }

    // The project has none: the words go into NOTES.md.
    const auto use = [](const char* id, const char* tool, JSON input) {
        return JSON { { "role", "assistant" },
            { "content", JSON::array({ { { "type", "tool_use" }, { "id", id }, { "name", tool }, { "input", std::move(input) } } }) } };
    };
    const auto result = [](const char* id, const char* text, bool failed) {
        return JSON { { "role", "user" },
            { "content",
                JSON::array({ { { "type", "tool_result" }, { "tool_use_id", id }, { "content", text }, { "is_error", failed } } }) } };
    };
    JSON messages = JSON::array({ userMessage, use("toolu_1", "Read", { { "file_path", "/tmp/project \"a\"/App/ContentView.swift" } }),
        result("toolu_1", "File does not exist.", true) });
    // Notes that may be there already are read first.
    const Reply notes = ask(messages, system);
    ASSERT_EQ(notes.status, 200) << notes.body;
    const Streamed readNotes = readStream(notes.body);
    EXPECT_EQ(readNotes.tool, "Read");
    EXPECT_EQ(JSON::parse(readNotes.toolInput).at("file_path"), "/tmp/project \"a\"/NOTES.md");
    messages.push_back(use("toolu_n", "Read", JSON::parse(readNotes.toolInput)));
    messages.push_back(result("toolu_n", "File does not exist.", true));
    const Reply second = ask(messages, system);
    ASSERT_EQ(second.status, 200) << second.body;
    const Streamed write = readStream(second.body);
    EXPECT_EQ(write.tool, "Write");
    const JSON input = JSON::parse(write.toolInput);
    EXPECT_EQ(input.at("file_path"), "/tmp/project \"a\"/NOTES.md");
    EXPECT_EQ(input.at("content"), "Remember the milk\n");

    messages.push_back(use("toolu_2", "Write", input));
    messages.push_back(result("toolu_2", "File created", false));
    const Reply third = ask(messages, system);
    ASSERT_EQ(third.status, 200);
    const Streamed said = readStream(third.body);
    EXPECT_TRUE(said.tool.empty());
    EXPECT_NE(said.text.find("NOTES.md"), std::string::npos) << said.text;
    EXPECT_NE(third.body.find("\"end_turn\""), std::string::npos);

    // Asked for the commit title in a copy of the conversation, it names what the turn did; a
    // question without a turn before it gets an empty title.
    messages.push_back(JSON { { "role", "assistant" }, { "content", JSON::array({ { { "type", "text" }, { "text", said.text } } }) } });
    const JSON titleQuestion { { "role", "user" }, { "content", "Write a git commit title for changes in the latest turn.\n..." } };
    JSON asked = messages;
    asked.push_back(titleQuestion);
    for (const auto& [conversation, expected] : { std::pair { asked, "<commit_title>Add note</commit_title>" },
             std::pair { JSON::array({ titleQuestion }), "<commit_title></commit_title>" } }) {
        for (const bool stream : { true, false }) {
            SCOPED_TRACE(std::string(expected) + (stream ? " streamed" : ""));
            const Reply title = send("POST", "/anthropic/v1/messages",
                JSON({ { "model", "claude-haiku-4-5" }, { "stream", stream }, { "system", system }, { "messages", conversation } }).dump(), token);
            ASSERT_EQ(title.status, 200);
            const std::string text = stream ? readStream(title.body).text : JSON::parse(title.body)["content"][0].value("text", "");
            EXPECT_EQ(text, expected);
        }
    }
}

// Asked to take its time, the model says so as it reads the code, and holds its next answer for
// over a minute: the service answers everything else meanwhile, and an agent that is stopped just goes.
TEST_F(LocalServiceProgram, AModelTakingItsTimeHoldsItsNextAnswerWhileTheServiceAnswersOthers)
{
    start();
    const std::string token = signIn();
    const JSON system = JSON::array({ { { "type", "text" }, { "text", "You are an agent.\nWorking directory: /tmp/p\n" } } });
    const auto body = [&](const JSON& messages) {
        return JSON({ { "model", "claude-sonnet-4-6" }, { "stream", true }, { "system", system }, { "messages", messages } }).dump();
    };
    JSON messages = JSON::array({ { { "role", "user" }, { "content", "Take your time" } } });
    const Reply first = send("POST", "/anthropic/v1/messages", body(messages), token);
    ASSERT_EQ(first.status, 200) << first.body;
    const Streamed read = readStream(first.body);
    EXPECT_EQ(read.text, "I'll take my time over this.");
    EXPECT_EQ(read.tool, "Read");

    messages.push_back({ { "role", "assistant" },
        { "content", JSON::array({ { { "type", "tool_use" }, { "id", "toolu_1" }, { "name", "Read" }, { "input", JSON::parse(read.toolInput) } } }) } });
    messages.push_back({ { "role", "user" },
        { "content", JSON::array({ { { "type", "tool_result" }, { "tool_use_id", "toolu_1" }, { "content", "     1\u2192import SwiftUI" } } }) } });
    QNetworkRequest request(QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(m_port) + "/anthropic/v1/messages")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
    const QByteArray heldBody = QByteArray::fromStdString(body(messages));
    std::unique_ptr<QNetworkReply> held(m_network.post(request, heldBody));
    // The whole request is out before the others go, on a connection of its own.
    bool sent = false;
    QObject::connect(held.get(), &QNetworkReply::uploadProgress, [&](qint64 done, qint64 total) { sent = sent || (total > 0 && done == total); });
    ASSERT_TRUE(test::spinUntil([&] { return sent || held->isFinished(); }, std::chrono::seconds(30)));
    const Reply other = send("POST", "/anthropic/v1/messages", body(JSON::array({ { { "role", "user" }, { "content", "Sing me a song" } } })), token);
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(readStream(other.body).tool, "Read");
    EXPECT_EQ(get("/").status, 200);
    EXPECT_FALSE(held->isFinished()) << "the model answered at once: " << held->readAll().toStdString();

    // The agent goes; the service goes on as before.
    held->abort();
    EXPECT_EQ(get("/").status, 200);
    EXPECT_TRUE(m_process->isRunning());
}

// The model is the signed-in account's: Claude Code sends the session token as its OAuth token,
// or in the service's own header when it has a login of its own.
TEST_F(LocalServiceProgram, TheModelAnswersOnlyTheSessionToken)
{
    start();
    const std::string token = signIn();
    const std::string body = JSON({ { "model", "claude-haiku-4-5" }, { "stream", false },
                                      { "messages", JSON::array({ { { "role", "user" }, { "content", "Hello" } } }) } })
                                 .dump();
    struct Case {
        const char* name;
        std::string token;
        std::string header;
        int status;
    };
    for (const Case& c : std::vector<Case> { { "bearer", token, "", 200 }, { "service header", token, "x-vorlix-session-token", 200 },
             { "none", "", "", 401 }, { "another bearer", "fake-not-the-token", "", 401 },
             { "another in the service header", "fake-not-the-token", "x-vorlix-session-token", 401 } }) {
        SCOPED_TRACE(c.name);
        const Reply answer = send("POST", "/anthropic/v1/messages", body, c.token, 0, c.header);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 401) {
            EXPECT_NE(answer.body.find("authentication_error"), std::string::npos) << answer.body;
        }
    }
}

// The events of a responses-API stream, in order.
std::vector<JSON> responsesEvents(const std::string& body)
{
    std::vector<JSON> events;
    std::size_t at = 0;
    while ((at = body.find("data: ", at)) != std::string::npos) {
        at += 6;
        const auto end = body.find('\n', at);
        events.push_back(JSON::parse(body.substr(at, end - at)));
    }
    return events;
}

// Codex, given a GPT model, asks the service's responses API: the same script writes the
// user's words into NOTES.md (by a patch Codex's shell tool applies), says so, and titles the
// commit.
TEST_F(LocalServiceProgram, TheResponsesAPIFollowsTheScriptForCodex)
{
    start();
    const std::string token = signIn();
    const JSON environment { { "type", "message" }, { "role", "user" },
        { "content",
            JSON::array(
                { { { "type", "input_text" }, { "text", "<environment_context>\n  <cwd>/tmp/p</cwd>\n</environment_context>" } } }) } };
    const JSON words { { "type", "message" }, { "role", "user" },
        { "content", JSON::array({ { { "type", "input_text" }, { "text", "Remember the milk" } } }) } };
    const auto ask = [&](const JSON& input, const std::string& bearer) {
        return send(
            "POST", "/openai/v1/responses", JSON({ { "model", "gpt-5.5" }, { "stream", true }, { "input", input } }).dump(), bearer);
    };
    EXPECT_EQ(ask(JSON::array({ words }), "not-the-token").status, 401);

    // The command of the reply's shell call, and the call's id.
    const auto shellCall = [](const Reply& reply) {
        std::pair<std::string, std::string> call;
        for (const JSON& event : responsesEvents(reply.body)) {
            if (event.value("type", "") == "response.output_item.done" && event["item"].value("type", "") == "function_call")
                call = { JSON::parse(event["item"].value("arguments", "{}")).value("cmd", ""), event["item"].value("call_id", "") };
        }
        return call;
    };
    const auto ran = [](const std::string& callID, const std::string& command, const std::string& output) {
        const std::string arguments = JSON({ { "cmd", command } }).dump();
        return std::vector<JSON> { { { "type", "function_call" }, { "call_id", callID }, { "name", "exec_command" },
                                       { "arguments", arguments } },
            { { "type", "function_call_output" }, { "call_id", callID }, { "output", output } } };
    };

    // It looks for the app first; the project has none, so the words go into NOTES.md.
    const Reply first = ask(JSON::array({ environment, words }), token);
    ASSERT_EQ(first.status, 200) << first.body;
    const auto [look, lookID] = shellCall(first);
    EXPECT_NE(look.find("cat 'App/ContentView.swift'"), std::string::npos) << first.body;
    JSON input = JSON::array({ environment, words });
    for (JSON& item : ran(lookID, look, "Process exited with code 1\nOutput:\ncat: App/ContentView.swift: No such file or directory\n"))
        input.push_back(std::move(item));
    // Notes that may be there already are read first.
    const Reply notes = ask(input, token);
    const auto [readNotes, readNotesID] = shellCall(notes);
    EXPECT_NE(readNotes.find("cat 'NOTES.md'"), std::string::npos) << notes.body;
    for (JSON& item : ran(readNotesID, readNotes, "Process exited with code 1\nOutput:\ncat: NOTES.md: No such file or directory\n"))
        input.push_back(std::move(item));
    const Reply patch = ask(input, token);
    ASSERT_EQ(patch.status, 200) << patch.body;
    const auto [command, callID] = shellCall(patch);
    EXPECT_NE(command.find("*** Add File: NOTES.md\n+Remember the milk\n"), std::string::npos) << patch.body;

    for (JSON& item : ran(callID, command, "Process exited with code 0\nOutput:\nSuccess.\n"))
        input.push_back(std::move(item));
    const Reply second = ask(input, token);
    ASSERT_EQ(second.status, 200);
    EXPECT_NE(second.body.find("I wrote your words into NOTES.md."), std::string::npos) << second.body;
    EXPECT_NE(second.body.find("response.completed"), std::string::npos);

    // The commit title, asked in a copy of the thread, names what the turn did.
    const JSON titleQuestion { { "type", "message" }, { "role", "user" },
        { "content",
            JSON::array({ { { "type", "input_text" }, { "text", "Write a git commit title for changes in the latest turn." } } }) } };
    input.push_back(titleQuestion);
    const Reply title = ask(input, token);
    EXPECT_NE(title.body.find("<commit_title>Add note<\\/commit_title>"), std::string::npos) << title.body;

    // A new thread's title, asked with a schema, is the words that start it.
    const JSON titleAsk { { "model", "gpt-5.5" }, { "stream", true },
        { "text", { { "format", { { "type", "json_schema" }, { "name", "title" } } } } },
        { "input",
            JSON::array({ { { "type", "message" }, { "role", "user" },
                { "content", JSON::array({ { { "type", "input_text" }, { "text", "Write a short title.\nUser prompt:\nA tip calculator" } } }) } } }) } };
    const Reply named = send("POST", "/openai/v1/responses", titleAsk.dump(), token);
    EXPECT_NE(named.body.find(R"(\"title\":\"A tip calculator\")"), std::string::npos) << named.body;
}

// With a provider's URL the model requests go there, with the provider's key from the
// environment in place of the account's session token; the answer streams back as it comes.
TEST_F(LocalServiceProgram, ForwardsTheMessagesAPIToAProviderUnchangedAndStreaming)
{
    test::FakeMessagesServer provider;
    provider.enqueue(test::FakeMessagesServer::stalled("Hello from the provider"));
    const std::string key = "sk-provider-key-of-the-test";
    m_environment = Process::Environment::current();
    m_environment->set("ANTHROPIC_API_KEY", key);
    m_environment->set("VORLIX_AI_PROXY_KEY", "in-app-agent-key-of-the-forwarding-test");
    start({ "--model-url", provider.baseURL() });
    const std::string token = signIn();

    const std::string body = JSON({ { "model", "claude-sonnet-4-6" }, { "stream", true }, { "max_tokens", 64 },
                                      { "messages", JSON::array({ { { "role", "user" }, { "content", "Hello" } } }) } })
                                 .dump();
    QNetworkRequest request(
        QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(m_port) + "/anthropic/v1/messages?beta=true")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
    request.setRawHeader("anthropic-version", "2023-06-01");
    QNetworkReply* reply = m_network.post(request, QByteArray::fromStdString(body));
    std::string received;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { received += reply->readAll().toStdString(); });
    // The first text arrives while the provider is still writing.
    ASSERT_TRUE(test::spinUntil([&] { return received.find("Hello from the provider") != std::string::npos; })) << received;
    EXPECT_FALSE(reply->isFinished());
    provider.http().releaseHeld();
    ASSERT_TRUE(test::spinUntil([&] { return reply->isFinished(); }));
    received += reply->readAll().toStdString();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString().toStdString().substr(0, 17), "text/event-stream");
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << received;
    EXPECT_EQ(received.find("Hello from the provider"), received.rfind("Hello from the provider")) << "sent once";
    reply->deleteLater();

    const auto forwarded = provider.streamedHttpRequests();
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0].body, body);
    EXPECT_EQ(forwarded[0].target, "/v1/messages?beta=true");
    EXPECT_EQ(forwarded[0].header("x-api-key"), key);
    EXPECT_EQ(forwarded[0].header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(forwarded[0].header("Authorization")) << "the session token left the machine";

    // Only the account's agents reach the provider.
    EXPECT_EQ(send("POST", "/anthropic/v1/messages", body, "not-the-token").status, 401);
    EXPECT_EQ(provider.streamedHttpRequests().size(), 1u);

    // The in-app agent's requests go there too, with the provider's key in place of its own.
    provider.enqueue(test::FakeMessagesServer::text("Hello, in-app agent", 1));
    EXPECT_EQ(send("POST", "/ai-proxy/v1/messages", body, "not-its-key", 0, "x-api-key").status, 401);
    const Reply inApp = send("POST", "/ai-proxy/v1/messages", body, "in-app-agent-key-of-the-forwarding-test", 0, "x-api-key");
    EXPECT_EQ(inApp.status, 200) << inApp.body;
    EXPECT_NE(inApp.body.find("Hello, in-app agent"), std::string::npos) << inApp.body;
    const auto both = provider.streamedHttpRequests();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].target, "/v1/messages");
    EXPECT_EQ(both[1].header("x-api-key"), key);
    const std::string output = stop();
    EXPECT_EQ(output.find(key), std::string::npos) << output;
}

TEST_F(LocalServiceProgram, AProviderWithoutItsKeyIsRefused)
{
    m_environment = Process::Environment::current();
    m_environment->unset("ANTHROPIC_API_KEY");
    m_environment->unset("OPENAI_API_KEY");
    for (const char* option : { "--model-url", "--responses-url" }) {
        SCOPED_TRACE(option);
        const auto result = refusedStart({ option, "https://models.example" });
        EXPECT_EQ(result.status, Process::ExitStatus::exited(2));
        EXPECT_NE(
            result.standardError.find(std::string(option) == "--model-url" ? "ANTHROPIC_API_KEY" : "OPENAI_API_KEY"), std::string::npos)
            << result.standardError;
    }
    EXPECT_EQ(refusedStart({ "--model-url", "file:///etc/passwd" }).status, Process::ExitStatus::exited(2));
}

constexpr const char* inAppAgentKey = "in-app-agent-key-of-the-test-5b0d";

// The in-app agent's messages API takes the key the launcher hands it, and nothing of the
// account's: not the session token, in either header.
TEST_F(LocalServiceProgram, TheInAppAgentsMessagesAPIAnswersOnlyItsOwnKey)
{
    m_environment = Process::Environment::current();
    m_environment->set("VORLIX_AI_PROXY_KEY", inAppAgentKey);
    start();
    const std::string token = signIn();
    const std::string body = JSON({ { "model", "claude-sonnet-4-6" }, { "stream", false }, { "max_tokens", 64 },
                                      { "messages", JSON::array({ { { "role", "user" }, { "content", "Hello" } } }) } })
                                 .dump();
    struct Case {
        const char* name;
        std::string key;
        std::string header;
        int status;
    };
    for (const Case& c : std::vector<Case> { { "its key", inAppAgentKey, "x-api-key", 200 }, { "none", "", "", 401 },
             { "another key", "in-app-agent-key-of-the-test-5b0e", "x-api-key", 401 },
             { "the session token as its key", token, "x-api-key", 401 }, { "the session token as a bearer", token, "", 401 },
             { "its key as a bearer", inAppAgentKey, "", 401 } }) {
        SCOPED_TRACE(c.name);
        for (const char* path : { "/ai-proxy/v1/messages", "/ai-proxy/v1/messages/count_tokens" }) {
            SCOPED_TRACE(path);
            const Reply answer = send("POST", path, body, c.key, 0, c.header);
            EXPECT_EQ(answer.status, c.status) << answer.body;
            if (c.status == 401) {
                EXPECT_NE(answer.body.find("authentication_error"), std::string::npos) << answer.body;
            }
        }
    }
    // Claude Code's road still takes the session token only.
    EXPECT_EQ(send("POST", "/anthropic/v1/messages", body, inAppAgentKey, 0, "x-api-key").status, 401);
    EXPECT_EQ(send("POST", "/anthropic/v1/messages", body, token).status, 200);
    const std::string output = stop();
    EXPECT_NE(output.find("/ai-proxy"), std::string::npos) << output;
    EXPECT_EQ(output.find(inAppAgentKey), std::string::npos) << "the key was printed: " << output;

    // Started without a key, the service answers nobody there.
    m_environment->unset("VORLIX_AI_PROXY_KEY");
    start();
    EXPECT_EQ(send("POST", "/ai-proxy/v1/messages", body, inAppAgentKey, 0, "x-api-key").status, 401);
    EXPECT_EQ(send("POST", "/ai-proxy/v1/messages", body, "", 0, "x-api-key").status, 401);
}

// What one in-app agent turn put on its channel, read to the end as the session reads it.
struct InAppTurn {
    std::vector<AICoder::Output> outputs;
    bool finished = false;

    // Each message once, in the order it first appeared, as its last version.
    std::vector<AIMessage> messages() const
    {
        std::vector<AIMessage> ordered;
        std::map<std::string, std::size_t> at;
        for (const auto& [message, snapshot] : outputs) {
            if (const auto found = at.find(message.id); found != at.end()) {
                ordered[found->second] = message;
            } else {
                at[message.id] = ordered.size();
                ordered.push_back(message);
            }
        }
        return ordered;
    }
    std::string code() const { return outputs.empty() ? std::string() : outputs.back().second.code; }
    std::string lastText() const
    {
        std::string text;
        for (const auto& block : outputs.back().first.content)
            if (const auto* written = std::get_if<AITextBlock>(&block.value))
                text += written->text;
        return text;
    }
    bool failed() const
    {
        for (const auto& [message, snapshot] : outputs)
            if (message.error)
                return true;
        return false;
    }
};

Task<> readTurn(AICoder::OutputChannel channel, std::shared_ptr<InAppTurn> turn)
{
    while (auto output = co_await channel.next())
        turn->outputs.push_back(std::move(*output));
    turn->finished = true;
}

AIMessage userWords(const std::string& words)
{
    AIMessage message;
    message.id = UUID::random().uuidString();
    message.role = AIMessage::Role::user;
    message.content.push_back(AIMessage::ContentBlock::text(words));
    return message;
}

class NoAnalytics : public AIAnalytics {
public:
    void track(const std::string&, const JSON&) override { }
};

// The app's own in-app agent, pointed at the service as the launcher points it (its URL and
// key), builds the scripted app in its own tools: a classic project's empty code becomes the
// app the words describe, a follow-up changes it, and a broken build is not something it can
// show.
TEST_F(LocalServiceProgram, TheInAppAgentWritesTheAppFromTheWordsAndFollowsUp)
{
    m_environment = Process::Environment::current();
    m_environment->set("VORLIX_AI_PROXY_KEY", inAppAgentKey);
    start();
    AICoderOptions options;
    options.defaults = UserDefaults::makeInMemory();
    AICoder coder(std::make_shared<NoAnalytics>(),
        AIProxySettings { QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(m_port) + "/ai-proxy")), inAppAgentKey },
        options);
    std::vector<Task<>> readers;
    const auto turn = [&](const std::string& words, std::vector<AIMessage> history, std::string code) {
        AISnapshotContent snapshot;
        snapshot.code = std::move(code);
        snapshot.name = "New Project";
        auto channel = test::awaitTask(coder.respond(userWords(words), std::move(history), std::move(snapshot), AIInstructions { "", "" },
            AIModel::SonnetVersion::v4_6, "classic-1"));
        auto read = std::make_shared<InAppTurn>();
        readers.push_back(readTurn(std::move(channel), read));
        EXPECT_TRUE(test::spinUntil([&] { return read->finished; }, std::chrono::seconds(60))) << "the turn did not end";
        return read;
    };

    const auto first = turn("A tip calculator", {}, "");
    ASSERT_FALSE(first->outputs.empty());
    EXPECT_FALSE(first->failed()) << first->lastText();
    const AppSketch expected = AppSketch::fromRequest("A tip calculator");
    // The agent keeps its code without the final line break.
    EXPECT_EQ(first->code() + "\n", expected.source());
    EXPECT_TRUE(standin::SwiftSourceCheck::check(first->code()).findings.empty()) << first->code();
    EXPECT_NE(first->lastText().find("I made " + expected.title + " in the code"), std::string::npos) << first->lastText();

    std::vector<AIMessage> history = first->messages();
    const auto followUp = turn("make the title red", history, first->code());
    EXPECT_FALSE(followUp->failed()) << followUp->lastText();
    const auto red = AppSketch::read(followUp->code());
    ASSERT_TRUE(red) << followUp->code();
    EXPECT_EQ(red->titleColor, "red");
    EXPECT_EQ(red->title, expected.title);

    const std::vector<AIMessage> more = followUp->messages();
    history.insert(history.end(), more.begin(), more.end());
    const auto breaking = turn("break the build", history, followUp->code());
    EXPECT_EQ(breaking->code(), followUp->code()) << "the code changed";
    EXPECT_NE(breaking->lastText().find("no build tool"), std::string::npos) << breaking->lastText();

    // Another key gets the agent's own failure in the conversation, and no change.
    AICoder stranger(std::make_shared<NoAnalytics>(),
        AIProxySettings { QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(m_port) + "/ai-proxy")), "not-the-key" },
        options);
    auto channel = test::awaitTask(stranger.respond(
        userWords("A tip calculator"), {}, AISnapshotContent {}, AIInstructions { "", "" }, AIModel::SonnetVersion::v4_6, "classic-2"));
    auto refused = std::make_shared<InAppTurn>();
    readers.push_back(readTurn(std::move(channel), refused));
    ASSERT_TRUE(test::spinUntil([&] { return refused->finished; }, std::chrono::seconds(60)));
    EXPECT_TRUE(refused->failed());
    EXPECT_EQ(refused->code(), "");
}

} // namespace
