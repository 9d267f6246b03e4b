// What the program's entry does before any window: it says who it is to the service.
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

} // namespace
} // namespace vorlix
