#include "Service/Session/KeychainHelper.h"
#include "Service/Session/KeychainSessionPersistor.h"

#include "Base/JSON/DecodingError.h"
#include "Platform/Keychain/Keychain.h"

#include <gtest/gtest.h>

#include <map>

using namespace vorlix;

namespace {

// Every keychain call answers from the table; nothing reaches a Secret Service (there is no
// bus either, so a call the table leaves open fails as "not available").
class InjectedKeychain {
public:
    explicit InjectedKeychain(std::map<Keychain::Operation, KeychainStatus> statuses)
        : m_injection([statuses](Keychain::Operation operation) -> std::optional<KeychainStatus> {
            const auto found = statuses.find(operation);
            return found == statuses.end() ? std::optional(KeychainStatus::NotAvailable) : std::optional(found->second);
        })
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    Keychain::ScopedFaultInjection m_injection;
};

using Op = Keychain::Operation;

} // namespace

TEST(SessionPersistor, WritesSnakeCaseAndReadsBothSpellings)
{
    struct Case {
        VorlixClientEnvironment environment;
        std::string_view written;
        std::string_view camelCase;
    };
    const Case cases[] = {
        { VorlixClientEnvironment::production, R"({"environment":{"environment_type":"production"},"session_token":"t"})",
            R"({"environment":{"environmentType":"production"},"sessionToken":"t"})" },
        { VorlixClientEnvironment::staging, R"({"environment":{"environment_type":"staging"},"session_token":"t"})",
            R"({"sessionToken":"t","environment":{"environmentType":"staging"}})" },
        { VorlixClientEnvironment::makeLocal(8080), R"({"environment":{"environment_type":"local","local_port":8080},"session_token":"t"})",
            R"({"environment":{"environmentType":"local","localPort":8080},"sessionToken":"t"})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.written));
        const PersistedSessionData session { c.environment, "t" };
        EXPECT_EQ(JSONEncoder().encode(session), c.written);
        EXPECT_EQ(JSONDecoder().decode<PersistedSessionData>(c.written), session);
        EXPECT_EQ(JSONDecoder().decode<PersistedSessionData>(c.camelCase), session);
    }
}

TEST(SessionPersistor, RefusesStoredSessionsMissingWhatTheyNeed)
{
    const std::string_view documents[] = {
        R"({"environment":{"environment_type":"production"}})",
        R"({"environment":{},"session_token":"t"})",
        R"({"environment":{"environment_type":"local"},"session_token":"t"})",
        R"({"environment":{"environment_type":"local","local_port":"3000"},"session_token":"t"})",
        R"({"environment":{"environment_type":"moon"},"session_token":"t"})",
        R"({"session_token":"t"})",
        R"({"environment":{"environment_type":"production"},"session_token":null})",
        R"([])",
        R"(not json)",
    };
    for (std::string_view document : documents) {
        SCOPED_TRACE(std::string(document));
        EXPECT_THROW(JSONDecoder().decode<PersistedSessionData>(document), DecodingError);
    }
}

TEST(SessionPersistor, KeychainErrorTextsCarryTheSignedStatus)
{
    using E = KeychainHelper::KeychainError;
    struct Case {
        E error;
        std::string_view text;
    };
    const Case cases[] = {
        { E::saveFailed(-25293), "Keychain save failed (-25293)" },
        { E::readFailed(0), "Keychain read failed (0)" },
        { E::deleteFailed(-34018), "Keychain deletion failed (-34018)" },
        { E::encodingFailed(), "Encoding failed" },
        { E::decodingFailed(), "Decoding failed" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.displayDescription(), c.text);
        EXPECT_STREQ(c.error.what(), std::string(c.text).c_str());
    }
}

TEST(SessionPersistor, KeychainHelperTellsMissingItemsFromFailures)
{
    struct Case {
        KeychainStatus status;
        bool throws;
        std::int32_t thrownStatus;
    };
    // A read that succeeds without bytes is a failure with status 0.
    const Case reads[] = {
        { KeychainStatus::ItemNotFound, false, 0 },
        { KeychainStatus::Success, true, 0 },
        { KeychainStatus::InteractionNotAllowed, true, -25308 },
        { KeychainStatus::NotAvailable, true, -25291 },
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(static_cast<int>(c.status));
        const InjectedKeychain keychain({ { Op::Read, c.status } });
        try {
            EXPECT_EQ(KeychainHelper::read("sessionToken", "app.vorlix.vorlix"), std::nullopt);
            EXPECT_FALSE(c.throws);
        } catch (const KeychainHelper::KeychainError& error) {
            EXPECT_TRUE(c.throws);
            EXPECT_EQ(error.errorCase(), KeychainHelper::KeychainError::Case::readFailed);
            EXPECT_EQ(error.status(), c.thrownStatus);
        }
    }
    const Case deletes[] = {
        { KeychainStatus::Success, false, 0 },
        { KeychainStatus::ItemNotFound, false, 0 },
        { KeychainStatus::IO, true, -36 },
    };
    for (const Case& c : deletes) {
        SCOPED_TRACE(static_cast<int>(c.status));
        const InjectedKeychain keychain({ { Op::Remove, c.status } });
        if (c.throws)
            EXPECT_THROW(KeychainHelper::deleteItem("sessionToken", "app.vorlix.vorlix"), KeychainHelper::KeychainError);
        else
            EXPECT_NO_THROW(KeychainHelper::deleteItem("sessionToken", "app.vorlix.vorlix"));
    }
    {
        const InjectedKeychain keychain({ { Op::Exists, KeychainStatus::InteractionNotAllowed } });
        EXPECT_FALSE(KeychainHelper::itemExists("sessionToken", "app.vorlix.vorlix"));
    }
}

TEST(SessionPersistor, FailedWritesKeepTheSessionInMemoryAndLogWithoutTheToken)
{
    const InjectedKeychain keychain({ { Op::Remove, KeychainStatus::ItemNotFound }, { Op::Store, KeychainStatus { -25293 } } });
    Logger::Capture log;
    KeychainSessionPersistor persistor;
    persistor.save(VorlixClientEnvironment::staging, "secret-token-1");

    const PersistedSessionData expected { VorlixClientEnvironment::staging, "secret-token-1" };
    EXPECT_EQ(persistor.sessionData(), expected);
    EXPECT_EQ(persistor.load(), expected);
    const std::vector<Logger::Record> records = {
        { "app.vorlix.vorlix.Keychain", Logger::Level::Error, "Failed to save persisted session: Keychain save failed (-25293)" },
    };
    EXPECT_EQ(log.records(), records);

    EXPECT_FALSE(log.contains("secret-token-1"));
}

TEST(SessionPersistor, FailedReadsAndDeletesAreLoggedOnce)
{
    struct Case {
        std::map<Keychain::Operation, KeychainStatus> statuses;
        bool clears;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        { { { Op::Read, KeychainStatus::ItemNotFound } }, false, {} },
        { { { Op::Read, KeychainStatus::InteractionNotAllowed } }, false,
            { "Failed to load persisted session: Keychain read failed (-25308)" } },
        { { { Op::Read, KeychainStatus::Success } }, false, { "Failed to load persisted session: Keychain read failed (0)" } },
        { { { Op::Remove, KeychainStatus::ItemNotFound } }, true, {} },
        { { { Op::Remove, KeychainStatus::IO } }, true, { "Failed to clear persisted session: Keychain deletion failed (-36)" } },
    };
    for (const Case& c : cases) {
        const InjectedKeychain keychain(c.statuses);
        Logger::Capture log;
        KeychainSessionPersistor persistor;
        if (c.clears)
            persistor.clear();
        else
            EXPECT_EQ(persistor.load(), std::nullopt);
        EXPECT_EQ(persistor.sessionData(), std::nullopt);
        std::vector<std::string> messages;
        for (const Logger::Record& record : log.records())
            messages.push_back(record.message);
        EXPECT_EQ(messages, c.messages);
    }
}
