// The application's record of its App Store Connect connection, against the service's
// endpoints on a loopback server and a scripted key creation.
#include "App/Deploy/DeployState.h"

#include "DeployServiceFixture.h"
#include "Net/HTTP/TransportError.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::HttpResponse;

// A key creation that waits until the test lets it answer.
struct ScriptedKeyCreation {
    struct Call {
        std::vector<WebCookie> cookies;
        std::string nickname;
        std::stop_token stop;
    };
    std::vector<Call> calls;
    std::shared_ptr<Event> release = std::make_shared<Event>();
    std::function<IrisAPIClient::CreatedAPIKey()> answer = [] { return IrisAPIClient::CreatedAPIKey { "KEY1234567", "ISSUER", "PEM" }; };

    DeployState::CreateAPIKey function()
    {
        return [this](std::vector<WebCookie> cookies, std::string nickname, std::stop_token stop) -> Task<IrisAPIClient::CreatedAPIKey> {
            calls.push_back({ cookies, nickname, stop });
            auto gate = release;
            auto result = answer;
            co_await gate->wait(stop);
            co_return result();
        };
    }
};

class DeployStateTest : public ::testing::Test {
protected:
    test::DrainEventsAtEnd drain;
    test::DeployService service;
    ScriptedKeyCreation keys;
    DeployState state { keys.function() };
};

TEST_F(DeployStateTest, StartsAndResetsToNotLoaded)
{
    auto expectNotLoaded = [&] {
        EXPECT_TRUE(state.isLoadingAppStoreAccount());
        EXPECT_FALSE(state.appStoreAccount());
        EXPECT_FALSE(state.appStoreAccountError());
        EXPECT_FALSE(state.automatedSetupPhase());
    };
    expectNotLoaded();
    service.server.enqueue(HttpResponse::json(200, test::linkedAccountJSON));
    test::awaitTask(state.loadAppStoreAccount(service.session.get()));
    state.setIssuerID("issuer");
    state.setAscAuthWindowID(3);
    state.reset();
    expectNotLoaded();
    // The import's inputs and the counters survive the end of the service session.
    EXPECT_EQ(state.issuerID(), "issuer");
    EXPECT_EQ(state.ascAuthWindowID(), 3);
}

TEST_F(DeployStateTest, TwoLoadsAtOnceShareOneRequest)
{
    HttpResponse held = HttpResponse::json(200, test::linkedAccountJSON);
    held.hold = HttpResponse::Hold::BeforeHead;
    service.server.enqueue(std::move(held));
    int finished = 0;
    auto load = [](DeployState* s, VorlixClient::Session* session, int* count) -> Task<> {
        co_await s->loadAppStoreAccount(session);
        ++*count;
    };
    auto first = load(&state, service.session.get(), &finished);
    auto second = load(&state, service.session.get(), &finished);
    ASSERT_TRUE(test::spinUntil([&] { return service.server.heldCount() == 1; }));
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(state.isLoadingAppStoreAccount());
    service.server.releaseHeld();
    ASSERT_TRUE(test::spinUntil([&] { return finished == 2; }));
    EXPECT_EQ(service.requestsTo("GET", "/deploy/me"), 1u);
    ASSERT_TRUE(state.appStoreAccount());
    EXPECT_EQ(state.appStoreAccount()->firstName, "Ada");
    EXPECT_FALSE(state.isLoadingAppStoreAccount());
    EXPECT_FALSE(state.hasLoadAppStoreAccountTask());
}

TEST_F(DeployStateTest, AFailedLoadKeepsTheEarlierAccountUntilTheNextSuccess)
{
    service.server.enqueue(HttpResponse::json(200, test::linkedAccountJSON));
    test::awaitTask(state.loadAppStoreAccount(service.session.get()));
    service.server.enqueue(HttpResponse::json(500, R"({"message":"The service is down","status":500})"));
    test::awaitTask(state.loadAppStoreAccount(service.session.get()));
    ASSERT_TRUE(state.appStoreAccount());
    ASSERT_TRUE(state.appStoreAccountError());
    EXPECT_FALSE(state.appStoreAccountError()->empty());
    EXPECT_FALSE(state.isLoadingAppStoreAccount());
    service.server.enqueue(HttpResponse::json(200, R"({"app_store_account":null})"));
    test::awaitTask(state.loadAppStoreAccount(service.session.get()));
    EXPECT_FALSE(state.appStoreAccount());
    EXPECT_FALSE(state.appStoreAccountError());
}

TEST_F(DeployStateTest, TheAutomaticSetupCreatesTheKeyAndRegistersItWithTheService)
{
    service.server.enqueue(HttpResponse::json(200, test::linkedAccountJSON));
    const std::vector<WebCookie> cookies { { "myacinfo", "SESSION", "example.com", "/", true } };
    state.startAutomatedSetup(cookies, service.session.get());
    ASSERT_TRUE(state.automatedSetupPhase());
    EXPECT_TRUE(state.automatedSetupPhase()->isSettingUp());
    EXPECT_FALSE(state.isLoadingAppStoreAccount());
    ASSERT_TRUE(test::spinUntil([&] { return keys.calls.size() == 1; }));
    EXPECT_EQ(keys.calls[0].cookies, cookies);
    EXPECT_EQ(keys.calls[0].nickname, "Vorlix Access");
    keys.release->set();
    ASSERT_TRUE(test::spinUntil([&] { return !state.automatedSetupPhase(); }));
    ASSERT_TRUE(state.appStoreAccount());
    EXPECT_EQ(state.appStoreAccount()->username, "ada@example.com");
    const auto& connect = service.server.request(0);
    EXPECT_EQ(connect.path, "/deploy/connect");
    EXPECT_EQ(connect.body, R"({"key_id":"KEY1234567","issuer_id":"ISSUER","key_data":"PEM"})");
}

TEST_F(DeployStateTest, FailuresOfTheSetupBecomeItsErrorPhaseAndStopsNone)
{
    struct Row {
        const char* name;
        std::function<IrisAPIClient::CreatedAPIKey()> answer;
        std::optional<HttpResponse> service;
        std::optional<std::string> text; // none: the service's own error text, not empty
    };
    const std::vector<Row> rows {
        { "session refused", []() -> IrisAPIClient::CreatedAPIKey { throw IrisError::sessionFailed(403); }, std::nullopt,
            "Failed to establish a session with App Store Connect (HTTP 403)." },
        { "service refused",
            [] {
                return IrisAPIClient::CreatedAPIKey { "K", "I", "P" };
            },
            HttpResponse::json(400, R"({"message":"Invalid key","status":400})"), std::nullopt },
    };
    for (const auto& row : rows) {
        DeployState own(keys.function());
        keys.calls.clear();
        keys.release = std::make_shared<Event>();
        keys.release->set();
        keys.answer = row.answer;
        if (row.service)
            service.server.enqueue(*row.service);
        own.startAutomatedSetup({}, service.session.get());
        ASSERT_TRUE(test::spinUntil([&] { return own.automatedSetupPhase() && own.automatedSetupPhase()->errorMessage(); })) << row.name;
        const std::string message = *own.automatedSetupPhase()->errorMessage();
        if (row.text)
            EXPECT_EQ(message, *row.text) << row.name;
        else
            EXPECT_FALSE(message.empty()) << row.name;
        EXPECT_FALSE(own.appStoreAccount()) << row.name;
    }
    // The network layer's own cancellation is no failure either.
    keys.answer = []() -> IrisAPIClient::CreatedAPIKey { throw TransportError(TransportError::Case::other, "cancelled"); };
    DeployState own(keys.function());
    own.startAutomatedSetup({}, service.session.get());
    ASSERT_TRUE(test::spinUntil([&] { return own.automatedSetupPhase() && own.automatedSetupPhase()->errorMessage(); }));
}

TEST_F(DeployStateTest, ANewStartOrACancelStopsTheRunningSetupSilently)
{
    state.startAutomatedSetup({ { "myacinfo", "first", "example.com", "/", true } }, service.session.get());
    ASSERT_TRUE(test::spinUntil([&] { return keys.calls.size() == 1; }));
    state.startAutomatedSetup({ { "myacinfo", "second", "example.com", "/", true } }, service.session.get());
    ASSERT_TRUE(test::spinUntil([&] { return keys.calls.size() == 2; }));
    EXPECT_TRUE(keys.calls[0].stop.stop_requested());
    EXPECT_FALSE(keys.calls[1].stop.stop_requested());
    state.cancelAutomatedSetup();
    EXPECT_FALSE(state.automatedSetupPhase());
    EXPECT_FALSE(state.hasAutomatedSetupTask());
    EXPECT_TRUE(keys.calls[1].stop.stop_requested());
    test::drainEvents();
    EXPECT_FALSE(state.automatedSetupPhase());
    EXPECT_EQ(service.server.requestCount(), 0u);
}

TEST_F(DeployStateTest, KeyIdentifierComesFromTheDownloadedFilesName)
{
    struct Row {
        std::optional<std::string> name;
        std::optional<std::string> keyID;
    };
    for (const auto& row : std::vector<Row> {
             { "AuthKey_ABCDE12345.p8", "ABCDE12345" },
             { "AuthKey_ABCDE12345", "ABCDE12345" },
             { "authkey_ABCDE12345.p8", std::nullopt },
             { "MyKey.p8", std::nullopt },
             { "AuthKey_ABC.p8", std::nullopt },
             { std::nullopt, std::nullopt },
         }) {
        state.setP8FileName(row.name);
        EXPECT_EQ(state.keyID(), row.keyID) << row.name.value_or("(none)");
    }
}

TEST_F(DeployStateTest, EqualWritesAreStoredSilentlyButTheAccountAndPhaseAlwaysTell)
{
    int told = 0;
    auto watch = state.changes().observe([&](auto) { ++told; });
    state.setIssuerID("a");
    state.setIssuerID("a");
    state.setAscAuthWindowID(1);
    state.setAscAuthWindowID(1);
    EXPECT_EQ(told, 2);
    state.setAppStoreAccount(std::nullopt);
    state.setAutomatedSetupPhase(std::nullopt);
    EXPECT_EQ(told, 4);
}

} // namespace
} // namespace vorlix
