#pragma once

// The application against a service of the test's own, a private Secret Service and logind,
// and a project server under a temporary folder: what the application's and its windows'
// integration tests run.
#include "App/Entry/VorlixApp.h"
#include "App/Kit/SettingsKeys.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Logging/Console.h"
#include "Service/SessionTestsSupport.h"
#include "Service/Session/Session.h"
#include "Service/SessionTestsSupport.h"
#include "Support/AppServer/FunctionAgent.h"
#include "Support/AwaitTask.h"
#include "Support/FakeLogind.h"
#include "Support/HttpTestServer.h"
#include "Support/SecretServiceHarness.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlix::test {

inline constexpr const char* firstToken = "tok-first-5d1e";
inline constexpr const char* renewedToken = "tok-renewed-77a0";
inline constexpr const char* otherToken = "tok-other-c3b9";

inline std::string signInAnswer(const std::string& userID, const std::string& token)
{
    return JSON({ { "user", userJSON(userID) }, { "session_token", token } }).dump();
}

// The application against a service of the test's own, a private Secret Service and logind,
// and a project server under a temporary folder that records who it was made for.
class VorlixAppIntegration : public ::testing::Test {
protected:
    std::unique_ptr<test::SecretServiceHarness> m_keyring = test::SecretServiceHarness::start();
    test::FakeLogind m_logind { m_keyring->busAddress() };
    test::HttpTestServer m_service;
    VorlixClientEnvironment m_environment = VorlixClientEnvironment::makeLocal(m_service.port());
    std::shared_ptr<UserDefaults> m_defaults = UserDefaults::makeInMemory();
    std::vector<std::string> m_serversMadeFor;
    std::string m_restoredUser = "u1";
    // The answer to the next browser hand-off: who signs in, with which token.
    std::pair<std::string, std::string> m_signingIn;
    // Answers before the ones above when it has one.
    std::function<std::optional<test::HttpResponse>(const test::HttpRequest&)> m_answer;
    Logger::Capture m_log;
    Console::Capture m_console;

    void SetUp() override
    {
        ASSERT_TRUE(m_logind.isReady());
        // The relay would reach for the service's relay host; these tests are about the session.
        setSettingValue<SettingsKeys::RelayHostEnabled>(*m_defaults, false);
        m_service.setHandler([this](const test::HttpRequest& request) {
            if (m_answer) {
                if (auto answer = m_answer(request))
                    return *answer;
            }
            if (request.path == "/users/handoff-codes/exchange")
                return test::HttpResponse::json(200, signInAnswer(m_signingIn.first, m_signingIn.second));
            if (request.path == "/users/me")
                return test::HttpResponse::json(200, JSON({ { "user", userJSON(m_restoredUser) } }).dump());
            if (request.path == "/github/account")
                return test::HttpResponse::json(200, JSON({ { "account", { { "login", "octo" }, { "installations", JSON::array() } } } }).dump());
            return test::HttpResponse::json(404, R"({"message":"Not found"})");
        });
    }

    void TearDown() override
    {
        // The session token reaches the service and the keychain, never a log.
        for (const char* token : { firstToken, renewedToken, otherToken }) {
            EXPECT_FALSE(m_log.contains(token)) << token;
            for (const auto& line : m_console.lines())
                EXPECT_EQ(line.find(token), std::string::npos) << line;
        }
    }

    VorlixApp::Options options()
    {
        VorlixApp::Options options;
        options.serviceEnvironment = m_environment;
        options.defaults = m_defaults;
        options.systemBusAddress = m_keyring->busAddress();
        options.serverEnvironment = [this] {
            AppServer::Environment environment;
            environment.baseDirectoryURL = test::temporaryRoot() / ("base-" + std::to_string(m_serversMadeFor.size()));
            environment.directoryEvents = [](std::filesystem::path) { return AppServer::Environment::DirectoryEvents::makeStream().first; };
            environment.createAgent = [](AgentParameters parameters) { return test::FunctionAgent::make({}, std::move(parameters)); };
            return environment;
        };
        options.makeServer = [this](ServiceSession session, std::string email, AppServer::Environment environment) {
            m_serversMadeFor.push_back(email);
            return std::make_unique<AppServer>(std::move(session), std::move(email), std::move(environment));
        };
        return options;
    }

    void signIn(VorlixClient& client, const std::string& userID, const std::string& token)
    {
        m_signingIn = { userID, token };
        awaitTask(client.exchangeHandoffCode("code", "verifier"));
        ASSERT_NE(client.session(), nullptr);
    }

    // What an earlier run left: the session stored in the keychain.
    void storeSession()
    {
        VorlixClient earlier(m_environment, AnalyticsProduct::vorlix);
        signIn(earlier, "u1", firstToken);
    }
};

} // namespace vorlix::test
