#include "Service/Session/KeychainHelper.h"
#include "Service/Session/KeychainSessionPersistor.h"

#include "Platform/Keychain/Keychain.h"
#include "Support/SecretServiceHarness.h"

#include <gtest/gtest.h>

using namespace vorlix;
using vorlix::test::SecretServiceHarness;

namespace {
constexpr std::string_view kService = "app.vorlix.vorlix";
constexpr std::string_view kAccount = "sessionToken";
} // namespace

TEST(SessionPersistorIntegration, SavedSessionSurvivesARestartUntilCleared)
{
    const auto harness = SecretServiceHarness::start();
    Logger::Capture log;
    {
        KeychainSessionPersistor first;
        EXPECT_EQ(first.load(), std::nullopt);
        first.save(VorlixClientEnvironment::makeLocal(8080), "token-123");
    }
    EXPECT_TRUE(KeychainHelper::itemExists(kAccount, kService));
    EXPECT_EQ(harness->lookUpWithSecretTool(std::string(kService), std::string(kAccount)),
        R"({"environment":{"environment_type":"local","local_port":8080},"session_token":"token-123"})");

    KeychainSessionPersistor afterRestart;
    EXPECT_EQ(afterRestart.sessionData(), std::nullopt);
    const PersistedSessionData expected { VorlixClientEnvironment::makeLocal(8080), "token-123" };
    EXPECT_EQ(afterRestart.load(), expected);
    EXPECT_EQ(afterRestart.sessionData(), expected);

    afterRestart.clear();
    afterRestart.clear();
    EXPECT_EQ(afterRestart.sessionData(), std::nullopt);
    EXPECT_FALSE(KeychainHelper::itemExists(kAccount, kService));
    EXPECT_EQ(KeychainSessionPersistor().load(), std::nullopt);
    EXPECT_TRUE(log.records().empty());
}

TEST(SessionPersistorIntegration, UndecodableItemIsLoggedAndLeftInPlace)
{
    const auto harness = SecretServiceHarness::start();
    struct Case {
        std::string_view stored;
        bool decodes;
    };
    const Case cases[] = {
        { R"({"environment":{"environmentType":"staging"},"sessionToken":"older-form"})", true },
        { R"({"environment":{"environment_type":"production"}})", false },
        { R"({"environment":{"environment_type":"local"},"session_token":"t"})", false },
        { "garbage", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored));
        ASSERT_EQ(Keychain::store(kService, kAccount, dataFromString(c.stored)), KeychainStatus::Success);
        Logger::Capture log;
        KeychainSessionPersistor persistor;
        const auto loaded = persistor.load();
        EXPECT_EQ(loaded.has_value(), c.decodes);
        EXPECT_EQ(persistor.sessionData().has_value(), c.decodes);
        if (!c.decodes) {
            ASSERT_EQ(log.records().size(), 1u);
            EXPECT_EQ(log.records()[0].message.rfind("Failed to decode persisted session: The data couldn", 0), 0u);
        }
        EXPECT_TRUE(KeychainHelper::itemExists(kAccount, kService));
    }
}

TEST(SessionPersistorIntegration, WithoutASecretServiceTheSessionLivesInMemoryOnly)
{
    const auto harness = SecretServiceHarness::start(SecretServiceHarness::Service::Absent);
    Logger::Capture log;
    KeychainSessionPersistor persistor;
    persistor.save(VorlixClientEnvironment::production, "memory-only-token");
    const PersistedSessionData expected { VorlixClientEnvironment::production, "memory-only-token" };
    EXPECT_EQ(persistor.load(), expected);
    EXPECT_TRUE(log.contains("Failed to save persisted session: Keychain save failed (-25291)"));
    EXPECT_FALSE(log.contains("memory-only-token"));

    KeychainSessionPersistor nextRun;
    EXPECT_EQ(nextRun.load(), std::nullopt);
    EXPECT_TRUE(log.contains("Failed to load persisted session: Keychain read failed (-25291)"));
}
