#include "Service/MCP/MCPServerDisplayNameCache.h"
#include "Service/Session/Session.h"
#include "Foundation/Platforms/BundleInfo.h"

#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"

#include "SessionTestsSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>
#include <span>
#include <tuple>

namespace vorlix::sessionServiceActionsIntegrationTests {

using namespace vorlix;
using namespace vorlix::test;

namespace {

using Session = VorlixClient::Session;

std::string server(const std::string& slug, const std::string& name)
{
    return JSON({ { "id", "id-" + slug }, { "slug", slug }, { "display_name", name }, { "transport", "http" },
                    { "url", "https://" + slug + ".example" }, { "auth_kind", "none" }, { "added_at", "2025-03-01T10:00:00Z" } })
        .dump();
}

// What an action may change: the session's store and its user.
struct Held {
    Session::ProjectMap projects;
    Session::MessageMap messages;
    Session::CommitMap commits;
    std::optional<MessageUsage> usage;
    std::map<std::string, std::tuple<std::string, Date, std::optional<AppIcon>>> agentProjects;
    std::string userID;
    std::string instructions;
    bool operator==(const Held&) const = default;
};

Held held(const Session& session)
{
    Held h { session.storage().projects().value(), session.storage().messages().value(), session.storage().commits().value(),
        session.storage().messageUsageCache().value(), {}, session.user().id.base, session.user().instructions };
    for (const auto& [id, project] : session.agentProjects())
        h.agentProjects.emplace(id.base, std::tuple { project.name, project.updatedAt, project.appIcon });
    return h;
}

// One action against the service: the request it must make when the service answers `answer`,
// and what the session must hold afterwards.
struct ActionCase {
    const char* name;
    std::function<Task<>(Session&)> call;
    std::string answer;
    std::string method;
    std::string target;
    std::string body; // JSON, compared as a value; empty: no body; "*": checked by the test
    std::function<void(const Session&)> after;
};

class SessionServiceActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_session.store({ message("m-0", "c-1") }, {}, { project("c-1") });
        m_session.storage().setAgentProjects({ { AgentProjectID("a-1"), agentProject("a-1", "First") } });
        m_client.setAppInfo(AppInfo { "app.vorlix.vorlix", "42", "1.4.2", Platform::macOS });
    }

    // Each case fails three ways first (a 404, a 500 with the service's message, a connection
    // cut short) and must leave the store and the user as they were; then it succeeds.
    void runCases(std::span<const ActionCase> cases)
    {
        for (const ActionCase& c : cases) {
            SCOPED_TRACE(c.name);
            const Held before = held(m_session);
            auto cut = HttpResponse::text(200, "");
            cut.headers.emplace_back("Content-Length", "100");
            cut.body = "{\"proj";
            cut.connection = HttpResponse::Connection::Close;
            const HttpResponse failures[] = { HttpResponse::json(404, R"({"message":"gone"})"),
                HttpResponse::json(500, R"({"message":"down"})"), cut };
            for (const HttpResponse& failure : failures) {
                m_server.enqueue(failure);
                EXPECT_THROW(awaitTask(c.call(m_session)), VorlixClientError) << failure.status;
                EXPECT_TRUE(held(m_session) == before) << failure.status;
            }
            const auto sent = m_server.requestCount();
            m_server.enqueue(c.answer.empty() ? HttpResponse::empty(204) : HttpResponse::json(200, c.answer));
            awaitTask(c.call(m_session));
            ASSERT_EQ(m_server.requestCount(), sent + 1);
            const HttpRequest& request = m_server.request(sent);
            EXPECT_EQ(request.method, c.method);
            EXPECT_EQ(request.target, c.target);
            if (c.body.empty()) {
                EXPECT_EQ(request.body, "");
            } else if (c.body != "*") {
                EXPECT_EQ(JSON::parse(request.body), JSON::parse(c.body));
            }
            EXPECT_EQ(request.header("Authorization"), "Bearer session-token");
            if (c.after)
                c.after(m_session);
        }
    }

    HttpTestServer m_server;
    VorlixClient m_client { VorlixClientEnvironment::makeLocal(m_server.port()), AnalyticsProduct::vorlix };
    Session m_session { m_client, "session-token", user("u1") };
};

// A classic project made by the service, with one message and one commit of its own.
std::string madeProject(const std::string& id, const std::string& contentProjectName = "Demo")
{
    return JSON({ { "project", projectJSON(id) },
                    { "content",
                        { { "messages", JSON::array({ messageJSON("m-" + id, id) }) }, { "commits", JSON::array({ commitJSON("k-" + id, id) }) },
                            { "project", projectJSON(id, contentProjectName) } } } })
        .dump();
}

// The session holds the project `id` with its message and commit.
std::function<void(const Session&)> holdsMade(const std::string& id, const std::string& name = "Demo")
{
    return [id, name](const Session& s) {
        const auto& projects = s.storage().projects().value();
        ASSERT_TRUE(projects.contains(ClassicProjectID(id)));
        EXPECT_EQ(projects.at(ClassicProjectID(id)).name, name);
        EXPECT_TRUE(s.storage().messages().value().contains(MessageID("m-" + id)));
        EXPECT_TRUE(s.storage().commits().value().contains(CommitID("k-" + id)));
        EXPECT_TRUE(projects.contains(ClassicProjectID("c-1")));
    };
}

const ProjectReference classic { ClassicProjectID("c-1") };
const ProjectReference remote { ProjectReference::Remote { AgentProjectID("a-7"), ServerIdentity::Bonjour { "mac-2" } } };

} // namespace

TEST_F(SessionServiceActions, DeployActionsGoByTheProjectReference)
{
    struct Case {
        const char* name;
        std::function<Task<>(Session&)> call;
        std::optional<std::string> method; // none: nothing may be sent
        std::string target;
        std::string body;
    };
    const std::string empty = R"({"deploy_app":null,"builds":[]})";
    const Case cases[] = {
        { "classic project fetched with GET",
            [](Session& s) -> Task<> { co_await s.fetchDeployProject(classic); }, "GET", "/deploy/project/c-1", "" },
        { "remote project fetched by its agent project",
            [](Session& s) -> Task<> { co_await s.fetchDeployProject(remote); }, "POST", "/deploy/get-project/a-7", R"({"project_version":2})" },
        { "classic deletion is a DELETE", [](Session& s) -> Task<> { co_await s.deleteDeployProject(classic); }, "DELETE", "/deploy/project/c-1",
            "" },
        { "GitHub unlinking", [](Session& s) -> Task<> { co_await s.disconnectGitHub(); }, "DELETE", "/github", "" },
        { "MCP server removal by one segment", [](Session& s) -> Task<> { co_await s.removeMCPServer("a/b"); }, "DELETE", "/mcp/servers/a%2Fb",
            "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = m_server.requestCount();
        if (c.method)
            m_server.enqueue(HttpResponse::json(200, empty));
        awaitTask(c.call(m_session));
        if (!c.method) {
            EXPECT_EQ(m_server.requestCount(), before);
            continue;
        }
        ASSERT_EQ(m_server.requestCount(), before + 1);
        const HttpRequest& request = m_server.request(before);
        EXPECT_EQ(request.method, *c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("Authorization"), "Bearer session-token");
    }
    EXPECT_THROW(awaitTask(m_session.removeMCPServer("..")), VorlixClientError);
    EXPECT_EQ(m_server.requestCount(), 5u);
}

TEST_F(SessionServiceActions, MCPServerListReplacesTheDisplayNameCache)
{
    auto& cache = MCPServerDisplayNameCache::shared();
    cache.setDisplayNames({ { "old", "Old" } });
    m_server.enqueue(HttpResponse::json(200, R"({"servers":[)" + server("linear", "Linear") + "," + server("notion", "Notion") + ","
                                                 + server("linear", "Linear 2") + "]}"));
    EXPECT_EQ(awaitTask(m_session.mcpServers()).size(), 3u);
    EXPECT_EQ(cache.displayName("linear"), "Linear 2");
    EXPECT_EQ(cache.displayName("notion"), "Notion");
    EXPECT_EQ(cache.displayName("old"), std::nullopt);

    m_server.enqueue(HttpResponse::json(500, R"({"message":"down","status":"error"})"));
    EXPECT_THROW(awaitTask(m_session.mcpServers()), VorlixClientError);
    EXPECT_EQ(cache.displayName("notion"), "Notion");

    m_server.enqueue(HttpResponse::json(200, R"({"servers":[]})"));
    EXPECT_TRUE(awaitTask(m_session.mcpServers()).empty());
    EXPECT_EQ(cache.displayName("linear"), std::nullopt);
}

TEST_F(SessionServiceActions, GitHubAnswersAreHandedBackAsSent)
{
    m_server.enqueue(HttpResponse::json(200, R"({"authorize_url":"https://github.com/login?x=1","state":" s-1 "})"));
    const auto [url, state] = awaitTask(m_session.startGitHubInstall());
    EXPECT_EQ(url, QUrl("https://github.com/login?x=1"));
    EXPECT_EQ(state, " s-1 ");
    EXPECT_EQ(m_server.request(0).target, "/github/install/start");

    m_server.enqueue(HttpResponse::json(200, R"({"account":null})"));
    EXPECT_EQ(awaitTask(m_session.gitHubAccount()), std::nullopt);
}

TEST_F(SessionServiceActions, CopiesAndImportStoreTheProjectTheServiceMade)
{
    // A copy answers with the new project's id, not the one asked about.
    const auto copy = [](auto action, std::string id, std::string expected) {
        return [action, id, expected](Session& s) -> Task<> {
            const ClassicProject::ID made = co_await action(s, id);
            EXPECT_EQ(made.base, expected);
        };
    };
    const ActionCase cases[] = {
        { "remix", copy([](Session& s, std::string id) { return s.remixProject(ClassicProjectID(id)); }, "c-1", "c-r"), madeProject("c-r"),
            "POST", "/projects/c-1/remix", "{}", holdsMade("c-r") },
        { "remix of a share", copy([](Session& s, std::string id) { return s.remixSharedProject(id); }, "sh/1", "c-s"), madeProject("c-s"),
            "POST", "/go/sh%2F1/remix", "{}", holdsMade("c-s") },
        { "duplicate", copy([](Session& s, std::string id) { return s.duplicateProject(ClassicProjectID(id)); }, "c-1", "c-d"),
            madeProject("c-d"), "POST", "/projects/c-1/duplicate", "{}", holdsMade("c-d") },
        { "learn", copy([](Session& s, std::string id) { return s.learnProject(ClassicProjectID(id)); }, "c-1", "c-l"), madeProject("c-l"),
            "POST", "/projects/c-1/learn", "{}", holdsMade("c-l") },
        { "import stores the project inside the content",
            [](Session& s) -> Task<> {
                co_await s.importProject(ClassicProjectID("c-i"), "import SwiftUI", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
            },
            madeProject("c-i", "Imported"), "POST", "/projects/c-i/import", R"({"code":"import SwiftUI"})", holdsMade("c-i", "Imported") },
        { "import with an icon",
            [](Session& s) -> Task<> { co_await s.importProject(ClassicProjectID("c-j"), "let x = 1", "star", "red", "white", "black"); },
            madeProject("c-j"), "POST", "/projects/c-j/import",
            R"({"code":"let x = 1","icon_symbol":"star","accent_color":"red","foreground_color":"white","background_color":"black"})",
            holdsMade("c-j") },
        { "share link",
            [](Session& s) -> Task<> { EXPECT_EQ(co_await s.shareURL(ClassicProjectID("c-1")), QUrl("https://example.com/go/abc")); },
            R"({"url":"https://example.com/go/abc"})", "GET", "/projects/c-1/share", "", nullptr },
    };
    runCases(cases);

    // Identifiers that cannot be one path segment are refused before anything is sent.
    const auto sent = m_server.requestCount();
    EXPECT_THROW(awaitTask(m_session.remixSharedProject("..")), VorlixClientError);
    EXPECT_THROW(awaitTask(m_session.importProject(ClassicProjectID("."), "x", {}, {}, {}, {})), VorlixClientError);
    EXPECT_EQ(m_server.requestCount(), sent);
}

namespace {

const std::string appJSON = R"({"id":"app.vorlix.vorlix","build":"42","version":"1.4.2","platform":"macOS"})";

std::string freeUsage(int dailyUsed)
{
    return R"({"usage_type":"free","free_daily_credits":{"total_amount":1500,"used_amount":)" + std::to_string(dailyUsed)
        + R"(,"resets_at":"2025-01-02T00:00:00Z"},"free_monthly_credits":{"total_amount":12500,"used_amount":10000,"resets_at":"2025-02-01T00:00:00Z"}})";
}

std::function<void(const Session&)> cachesUsage(int dailyUsed)
{
    return [dailyUsed](const Session& s) {
        ASSERT_TRUE(s.storage().messageUsageCache().value());
        EXPECT_EQ(s.messageUsage(), decodeService<MessageUsage>(JSON::parse(freeUsage(dailyUsed))));
    };
}

} // namespace

TEST_F(SessionServiceActions, CreditActionsSendTheirRecordsAndOnlyChargeRefundAndRefreshCacheTheUsage)
{
    const ActionCase cases[] = {
        { "can-send leaves the cache alone",
            [](Session& s) -> Task<> { EXPECT_TRUE(co_await s.canSendMessage(false, 1)); }, R"({"can_send":true})", "POST",
            "/messages/can-send", R"({"is_subscribed":false,"amount":1,"app":)" + appJSON + "}",
            [](const Session& s) { EXPECT_FALSE(s.storage().messageUsageCache().value()); } },
        { "can-refund sends only the id",
            [](Session& s) -> Task<> {
                const auto [may, reason] = co_await s.canRefundMessage(MessageID::verbatim("M-1"));
                EXPECT_FALSE(may);
                EXPECT_EQ(reason, "too old");
            },
            R"({"can_refund":false,"reason":"too old"})", "POST", "/messages/can-refund", R"({"message_id":"M-1"})",
            [](const Session& s) { EXPECT_FALSE(s.storage().messageUsageCache().value()); } },
        { "a charge caches the usage",
            [](Session& s) -> Task<> {
                co_await s.attemptSendMessage(true, 1, AIUsage { 10, 20, 0, 5 }, MessageID::verbatim("M-1"), AIModel::Family::opus);
            },
            R"({"usage":)" + freeUsage(100) + "}", "POST", "/messages/attempt-send",
            R"({"is_subscribed":true,"amount":1,"app":)" + appJSON
                + R"(,"usage":{"input_tokens":10,"output_tokens":20,"cache_creation_input_tokens":0,"cache_read_input_tokens":5},"message_client_id":"M-1","model_family":"opus"})",
            cachesUsage(100) },
        { "a refused refund still caches the usage",
            [](Session& s) -> Task<> { EXPECT_FALSE(co_await s.attemptRefund(MessageID::verbatim("M-1"))); },
            R"({"refunded":false,"usage":)" + freeUsage(200) + "}", "POST", "/messages/attempt-refund",
            R"({"message_id":"M-1","app":)" + appJSON + "}", cachesUsage(200) },
        { "a refund", [](Session& s) -> Task<> { EXPECT_TRUE(co_await s.attemptRefund(MessageID::verbatim("M-2"))); },
            R"({"refunded":true,"usage":)" + freeUsage(300) + "}", "POST", "/messages/attempt-refund",
            R"({"message_id":"M-2","app":)" + appJSON + "}", cachesUsage(300) },
        { "a refresh", [](Session& s) -> Task<> { co_await s.refreshMessageUsage(); }, freeUsage(400), "GET", "/messages/usage", "",
            cachesUsage(400) },
    };
    runCases(cases);
}

TEST_F(SessionServiceActions, UsageShowsAPlaceholderFirstAndTellsOnlyOfAChange)
{
    const MessageUsage placeholder = m_session.messageUsage();
    EXPECT_EQ(placeholder.usageType(), MessageUsage::UsageType::subscriber);
    EXPECT_EQ(placeholder.creditLots(), std::vector<CreditLot> {});
    EXPECT_FALSE(placeholder.launchOffer());
    EXPECT_EQ(placeholder.subscriberFreeCredits(), std::nullopt);

    ChangeCounter changes(m_session.storage().messageUsageCache().changes());
    for (const int used : { 100, 100, 200 }) {
        m_server.enqueue(HttpResponse::json(200, freeUsage(used)));
        awaitTask(m_session.refreshMessageUsage());
    }
    EXPECT_EQ(changes.count(), 2u);
}

TEST_F(SessionServiceActions, MissingApplicationInformationFailsBeforeAnythingIsSent)
{
    m_client.setAppInfo(std::nullopt);
    const BundleInfo::Override bundle(BundleInfo { "app.vorlix.vorlix", "1.4.2", std::nullopt });
    const std::function<Task<>()> calls[] = {
        [this]() -> Task<> { co_await m_session.canSendMessage(true, 1); },
        [this]() -> Task<> { co_await m_session.attemptSendMessage(true, 1, AIUsage {}, MessageID::verbatim("M"), AIModel::Family::sonnet); },
        [this]() -> Task<> { co_await m_session.attemptRefund(MessageID::verbatim("M")); },
    };
    for (const auto& call : calls) {
        try {
            awaitTask(call());
            ADD_FAILURE() << "sent without the application information";
        } catch (const VorlixClientError& error) {
            EXPECT_EQ(error.errorCase(), VorlixClientError::Case::missingPlatformInfo);
        }
    }
    EXPECT_EQ(m_server.requestCount(), 0u);
}

namespace {

std::string projectAnswer(const std::string& id, const std::string& name = "Agent")
{
    return JSON({ { "project", agentProjectJSON(id, name) } }).dump();
}

std::function<void(const Session&)> holdsAgents(std::vector<std::string> ids, std::string id = "", std::string name = "")
{
    return [ids, id, name](const Session& s) {
        EXPECT_EQ(sortedKeys(s.agentProjects()), ids);
        if (!id.empty()) {
            ASSERT_TRUE(s.agentProjects().contains(AgentProjectID(id)));
            EXPECT_EQ(s.agentProjects().at(AgentProjectID(id)).name, name);
        }
    };
}

std::function<void(const Session&)> iconOfC1(std::optional<AppIcon> icon)
{
    return [icon](const Session& s) {
        EXPECT_EQ(s.storage().projects().value().at(ClassicProjectID("c-1")).appIcon, icon);
        EXPECT_FALSE(s.storage().projects().value().contains(ClassicProjectID("c-9")));
    };
}

} // namespace

TEST_F(SessionServiceActions, AccountAndProjectActionsStoreTheServiceAnswer)
{
    const JSON briefUser = { { "id", "u1" }, { "email", "u1@example.com" }, { "instructions", "Be brief" } };
    const ActionCase cases[] = {
        { "login request", [](Session& s) -> Task<> { EXPECT_EQ((co_await s.loginRequest(LoginRequestID("r/1"))).displayName, "iPad"); },
            R"({"login_request":{"id":"r/1","display_name":"iPad","expires_at":"2030-01-01T00:00:00Z"}})", "GET",
            "/users/login-requests/r%2F1", "", nullptr },
        { "login approval", [](Session& s) -> Task<> { co_await s.verifyLoginRequest(LoginRequestID("r-1")); }, R"({"status":"ok"})",
            "POST", "/users/login-requests/r-1/verify", "{}", nullptr },
        { "response feedback",
            [](Session& s) -> Task<> {
                co_await s.submitResponseFeedback(MessageID::verbatim("M-1"), ResponseFeedbackSentiment::negative, "wrong");
            },
            "{}", "POST", "/response-feedback", R"({"message_id":"M-1","sentiment":"negative","text":"wrong"})", nullptr },
        { "instructions: the user the service returns",
            [](Session& s) -> Task<> { co_await s.updateInstructions("be brief"); }, JSON({ { "user", briefUser } }).dump(), "POST",
            "/users/me/instructions", R"({"instructions":"be brief"})",
            [](const Session& s) { EXPECT_EQ(s.user().instructions, "Be brief"); } },
        { "classic icon",
            [](Session& s) -> Task<> {
                const std::int64_t attachment = co_await s.uploadAppIcon(ClassicProjectID("c-1"), AppIcon::MediaType::png, dataFromString("\x01\x02\x03"));
                EXPECT_EQ(attachment, 9);
            },
            R"({"app_icon_attachment_id":9})", "PUT", "/projects/c-1/app-icon", R"({"media_type":"image/png","data":"AQID"})",
            iconOfC1(AppIcon { AppIcon::MediaType::png, "AQID" }) },
        { "classic icon of a project not held still answers",
            [](Session& s) -> Task<> {
                const std::int64_t attachment = co_await s.uploadAppIcon(ClassicProjectID("c-9"), AppIcon::MediaType::jpeg, dataFromString("\x04"));
                EXPECT_EQ(attachment, 10);
            },
            R"({"app_icon_attachment_id":10})", "PUT", "/projects/c-9/app-icon", R"({"media_type":"image/jpeg","data":"BA=="})",
            iconOfC1(AppIcon { AppIcon::MediaType::png, "AQID" }) },
        { "classic icon removed", [](Session& s) -> Task<> { co_await s.removeAppIcon(ClassicProjectID("c-1")); }, "", "DELETE",
            "/projects/c-1/app-icon", "", iconOfC1(std::nullopt) },
        { "agent project renamed",
            [](Session& s) -> Task<> { co_await s.updateAgentProject(AgentProjectID("a-1"), "Renamed", std::nullopt, std::nullopt); },
            projectAnswer("a-1", "Renamed"), "PATCH", "/projects/v2/a-1", R"({"name":"Renamed"})", holdsAgents({ "a-1" }, "a-1", "Renamed") },
        { "agent project icon",
            [](Session& s) -> Task<> {
                AppIcon icon;
                icon.data = "AQID";
                co_await s.uploadAgentProjectAppIcon(AgentProjectID("a-1"), std::move(icon));
            },
            projectAnswer("a-1", "With icon"), "PUT", "/projects/v2/a-1/app-icon", R"({"media_type":"image/png","data":"AQID"})",
            holdsAgents({ "a-1" }, "a-1", "With icon") },
        { "first run approved", [](Session& s) -> Task<> { co_await s.approveFirstRun(AgentProjectID("a-1")); },
            projectAnswer("a-1", "Approved"), "POST", "/projects/v2/a-1/approve-first-run", "{}", holdsAgents({ "a-1" }, "a-1", "Approved") },
        { "share link of an agent project",
            [](Session& s) -> Task<> {
                EXPECT_EQ(co_await s.agentProjectShareURL(AgentProjectID("a-1")), QUrl("https://vorlix.app/share/abc"));
            },
            R"({"identifier":"abc","url":"https://vorlix.app/share/abc","created_at":"2025-03-01T10:00:00Z"})", "POST",
            "/projects/v2/a-1/share", "{}", holdsAgents({ "a-1" }) },
        { "agent project created",
            [](Session& s) -> Task<> { EXPECT_EQ((co_await s.createAgentProject(std::nullopt, "New", std::nullopt)).id, AgentProjectID("a-5")); },
            projectAnswer("a-5", "New"), "POST", "/projects/v2", R"({"name":"New"})", holdsAgents({ "a-1", "a-5" }, "a-5", "New") },
        { "agent share remixed",
            [](Session& s) -> Task<> { EXPECT_EQ(co_await s.remixSharedAgentProject("sh-1", true), AgentProjectID("a-6")); },
            projectAnswer("a-6", "Copy"), "POST", "/share/sh-1/remix", R"({"force_copy":true})", holdsAgents({ "a-1", "a-5", "a-6" }, "a-6", "Copy") },
        { "agent project deleted", [](Session& s) -> Task<> { co_await s.deleteAgentProject(AgentProjectID("a-5")); }, "", "DELETE",
            "/projects/v2/a-5", "", holdsAgents({ "a-1", "a-6" }) },
        { "agent projects refreshed: a later duplicate wins",
            [](Session& s) -> Task<> { co_await s.refreshAgentProjects(); },
            JSON({ { "projects", JSON::array({ agentProjectJSON("a-2", "One"), agentProjectJSON("a-3"), agentProjectJSON("a-2", "Two") }) } })
                .dump(),
            "GET", "/projects/v2", "",
            [](const Session& s) {
                holdsAgents({ "a-2", "a-3" }, "a-2", "Two")(s);
                const auto cached = s.projectCache()->load();
                ASSERT_TRUE(cached);
                EXPECT_EQ(cached->agentProjects.size(), 2u);
            } },
        { "an empty list empties them and is cached", [](Session& s) -> Task<> { co_await s.refreshAgentProjects(); }, R"({"projects":[]})",
            "GET", "/projects/v2", "",
            [](const Session& s) {
                EXPECT_TRUE(s.agentProjects().empty());
                EXPECT_TRUE(s.projectCache()->load()->agentProjects.empty());
            } },
    };
    runCases(cases);

    const auto sent = m_server.requestCount();
    EXPECT_THROW(awaitTask(m_session.deleteAgentProject(AgentProjectID(".."))), VorlixClientError);
    EXPECT_THROW(awaitTask(m_session.uploadAppIcon(ClassicProjectID("."), AppIcon::MediaType::png, Data {})), VorlixClientError);
    EXPECT_EQ(m_server.requestCount(), sent);
}

TEST_F(SessionServiceActions, TouchMarksOnlyAHeldAgentProjectAndSendsNothing)
{
    const Date before = m_session.agentProjects().at(AgentProjectID("a-1")).updatedAt;
    ChangeCounter changes(m_session.storage().agentProjects().changes());
    m_session.touchAgentProject(AgentProjectID("a-404"));
    EXPECT_EQ(changes.count(), 0u);
    m_session.touchAgentProject(AgentProjectID("a-1"));
    EXPECT_EQ(changes.count(), 1u);
    EXPECT_GT(m_session.agentProjects().at(AgentProjectID("a-1")).updatedAt, before);
    EXPECT_EQ(m_server.requestCount(), 0u);
}

TEST_F(SessionServiceActions, SharedProjectsFallBackToClassicCodesOnlyWhenTheShareIsUnknown)
{
    const std::string share = R"({"identifier":"x","project_name":"Agent share","created_at":"2025-03-01T10:00:00Z"})";
    const std::string go = R"({"identifier":"x","code":"c","icon_symbol":"bolt","accent_color":"red","foreground_color":"white",
        "background_color":"black","project_name":"Classic share"})";
    const auto notFound = HttpResponse::json(404, R"({"message":"gone"})");
    struct Case {
        const char* name;
        std::vector<HttpResponse> answers;
        std::vector<std::string> targets;
        std::optional<std::string> projectName; // none: the preview fails
    };
    const Case cases[] = {
        { "an agent share", { HttpResponse::json(200, share) }, { "/share/a%2Fb" }, "Agent share" },
        { "a classic code", { notFound, HttpResponse::json(200, go) }, { "/share/a%2Fb", "/go/a%2Fb" }, "Classic share" },
        { "neither", { notFound, notFound }, { "/share/a%2Fb", "/go/a%2Fb" }, std::nullopt },
        { "a failed share look-up makes no code look-up", { HttpResponse::json(500, R"({"message":"down"})") }, { "/share/a%2Fb" },
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sent = m_server.requestCount();
        for (const auto& answer : c.answers)
            m_server.enqueue(answer);
        if (c.projectName) {
            const SharedProjectPreview preview = awaitTask(m_session.sharedProjectPreview("a/b"));
            if (const auto* agent = std::get_if<SharedProjectPreview::AgentSharePreview>(&preview.value)) {
                EXPECT_EQ(agent->projectName, *c.projectName);
            } else {
                const auto& classic = std::get<SharedProjectPreview::ClassicSharePreview>(preview.value);
                EXPECT_EQ(classic.projectName, *c.projectName);
                EXPECT_EQ(classic.iconConfiguration, (SymbolAppIconConfiguration { "bolt", "red", "white", "black" }));
            }
        } else {
            EXPECT_THROW(awaitTask(m_session.sharedProjectPreview("a/b")), VorlixClientError);
        }
        ASSERT_EQ(m_server.requestCount(), sent + c.targets.size());
        for (std::size_t i = 0; i < c.targets.size(); ++i)
            EXPECT_EQ(m_server.request(sent + i).target, c.targets[i]);
    }

    // Opening remixes by kind: an agent share with forceCopy, a classic code without.
    m_server.enqueue(HttpResponse::json(200, share));
    m_server.enqueue(HttpResponse::json(200, projectAnswer("a-8", "Remix")));
    EXPECT_EQ(awaitTask(m_session.openSharedProject("sh-1", true)), ProjectReference(AgentProjectID("a-8")));
    EXPECT_EQ(m_server.request(m_server.requestCount() - 1).target, "/share/sh-1/remix");
    EXPECT_TRUE(m_session.agentProjects().contains(AgentProjectID("a-8")));

    m_server.enqueue(notFound);
    m_server.enqueue(HttpResponse::json(200, madeProject("c-g")));
    EXPECT_EQ(awaitTask(m_session.openSharedProject("code-1", true)), ProjectReference(ClassicProjectID("c-g")));
    EXPECT_EQ(m_server.request(m_server.requestCount() - 1).target, "/go/code-1/remix");
    EXPECT_EQ(m_server.request(m_server.requestCount() - 1).body, "{}");
    EXPECT_TRUE(m_session.storage().projects().value().contains(ClassicProjectID("c-g")));

    const auto sent = m_server.requestCount();
    EXPECT_THROW(awaitTask(m_session.openSharedProject("..", false)), VorlixClientError);
    EXPECT_EQ(m_server.requestCount(), sent);
}

TEST_F(SessionServiceActions, FeedbackDescribesTheRunningApplicationAndTheAccountMayBeAbsent)
{
    const BundleInfo::Override bundle(BundleInfo { "app.vorlix.vorlix", std::nullopt, std::nullopt });
    const ActionCase cases[] = {
        { "feedback about a classic project",
            [](Session& s) -> Task<> {
                co_await s.submitFeedback("Title", std::nullopt, {}, ProjectReference(ClassicProjectID("c-1")), {}, {}, std::nullopt,
                    std::nullopt, std::nullopt, false, true);
            },
            "{}", "POST", "/feedback", "*", nullptr },
        { "no App Store account", [](Session& s) -> Task<> { EXPECT_EQ(co_await s.appStoreAccount(), std::nullopt); }, R"({})", "GET",
            "/deploy/me", "", nullptr },
    };
    runCases(cases);

    const JSON body = JSON::parse(m_server.request(3).body);
    EXPECT_EQ(body["version"], "Unknown");
    EXPECT_EQ(body["build"], "Unknown");
    EXPECT_EQ(body["platform"], "macOS");
    EXPECT_EQ(body["project_id"], "c-1");
    EXPECT_FALSE(body.contains("project_v2"));
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(QString::fromStdString(body["os_version"].get<std::string>())).hasMatch());

    m_server.enqueue(HttpResponse::json(200, R"({"app_store_account":{"id":"acc-1","username":"ada","first_name":"Ada","last_name":"L"}})"));
    EXPECT_EQ(awaitTask(m_session.appStoreAccount())->username, "ada");
}

} // namespace vorlix::sessionServiceActionsIntegrationTests
