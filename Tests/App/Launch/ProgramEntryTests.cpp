// What the program's entry does before any window: it says who it is to the service, and a
// start by the desktop's handler of the sign-in callback only hands the callback over.
#include "LaunchedProgram.h"

#include "Support/AwaitTask.h"
#include "Support/HttpMessages.h"
#include "Support/HttpTestServer.h"
#include "Support/SecretServiceHarness.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using test::spinUntil;

constexpr const char* token = "tok-entry-3c91a7";

// The program, signed in from the keyring as an earlier run left it, against a service of the
// test's own: every call it makes with the session, and every socket it opens, carries the
// application's version and build as this build states them.
TEST(ProgramEntry, EveryServiceCallSaysTheVersionAndBuildOfThisBuild)
{
    const auto keyring = test::SecretServiceHarness::start();
    test::HttpTestServer service;
    service.setHandler([](const test::HttpRequest& request) {
        if (request.path == "/users/me")
            return test::HttpResponse::json(200, R"({"user":{"id":"u1","email":"u1@example.com","instructions":""}})");
        return test::HttpResponse::json(404, R"({"message":"Not found"})");
    });
    ASSERT_TRUE(keyring->storeWithSecretTool("app.vorlix.vorlix", "sessionToken",
        R"({"environment":{"environment_type":"local","local_port":)" + std::to_string(service.port()) + R"(},"session_token":")" + token
            + "\"}"));

    QProcessEnvironment environment = test::freshMachine();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring->busAddress());
    environment.insert(QStringLiteral("VORLIX_SERVICE_URL"), QString::fromStdString(service.url("").toString().toStdString()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(VORLIX_APP_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000)) << app.errorString().toStdString();
    const auto signedIn = [&] {
        for (const auto& request : service.requests())
            if (request.path == "/users/me")
                return true;
        return false;
    };
    const bool asked = spinUntil([&] { return app.state() != QProcess::Running || signedIn(); }, 60s);
    // The calls that follow the first one, made by the signed-in windows and the project server.
    spinUntil([] { return false; }, 2s);
    test::stopProgram(app);
    ASSERT_TRUE(asked && signedIn()) << "the program did not restore the session";

    std::size_t withSession = 0;
    std::size_t sockets = 0;
    for (const auto& request : service.requests()) {
        if (request.header("Authorization") != std::string("Bearer ") + token)
            continue;
        ++withSession;
        // The relay host's socket among them.
        if (request.header("Upgrade"))
            ++sockets;
        SCOPED_TRACE(request.method + " " + request.target);
        EXPECT_EQ(request.header("X-Vorlix-Version"), VORLIX_EXPECTED_VERSION);
        EXPECT_EQ(request.header("X-Vorlix-Build"), VORLIX_EXPECTED_BUILD);
    }
    EXPECT_GE(withSession, 1u);
    EXPECT_GE(sockets, 1u);
}

// The desktop runs "vorlix --mcp-oauth-callback URL" when a browser is sent to the callback
// scheme. With no application waiting for a sign-in, that start says so and ends: it is never a
// second application, and the URL (which may carry the provider's code) is not printed.
TEST(ProgramEntry, TheSignInCallbackHandlerWithNoApplicationRunningSaysSoAndEnds)
{
    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        const char* said;
    };
    const Case cases[] = {
        { "a callback", { "--mcp-oauth-callback", "vorlix-mcp://oauth/callback?code=secret-code-77&state=s" }, 1,
            "vorlix: no running Vorlix is waiting for a sign-in" },
        { "another scheme", { "--mcp-oauth-callback", "https://example.com/?code=secret-code-77" }, 2,
            "vorlix: --mcp-oauth-callback takes a vorlix-mcp: address only" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = test::freshMachine();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Where the application would listen, had it been started.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((test::temporaryRoot() / "runtime").string()));
        QProcess handler;
        handler.setProcessEnvironment(environment);
        handler.start(QStringLiteral(VORLIX_APP_PATH), c.arguments);
        ASSERT_TRUE(handler.waitForStarted(10000));
        const bool ended = handler.waitForFinished(20000);
        if (!ended)
            test::stopProgram(handler);
        ASSERT_TRUE(ended) << "the handler went on running, as a second application";
        const std::string said = handler.readAllStandardError().toStdString();
        EXPECT_EQ(handler.exitCode(), c.status) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("secret-code-77"), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(test::temporaryRoot() / "home/XDG_DATA_HOME/applications")) << "it started as an application";
    }
}

} // namespace
} // namespace vorlix
