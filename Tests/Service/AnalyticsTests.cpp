/*
 * Drives the analytics wrapper and reads back the events file written by the analytics client, one
 * JSON object per line, to check names, properties and user ids. Captures and overrides replace
 * the crash reporter's output and the device's facts for a test. The user id is state held between
 * calls, so the order of identifying, tracking and clearing decides which id a line carries. The
 * agent adapter is tested through the Qt event loop, because it delivers later.
 */
#include "Service/Analytics/AICoderAnalytics.h"
#include "Service/Analytics/Analytics.h"

#include "Platform/Analytics/AnalyticsSDK.h"
#include "Platform/CrashReporter/CrashReporter.h"
#include "Platform/Device/DeviceFacts.h"
#include "Support/AwaitTask.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

using namespace vorlix;

namespace {

// The lines the analytics client wrote, as JSON.
std::vector<JSON> writtenLines()
{
    std::vector<JSON> lines;
    // A file that does not exist yet simply fails to open, so the result is an empty list and not
    // an error. Tests use this to show that nothing was written.
    std::ifstream file(AnalyticsSDK::defaultEventsFile());
    for (std::string line; std::getline(file, line);)
        lines.push_back(JSON::parse(line));
    return lines;
}

std::vector<std::string> eventTypes()
{
    std::vector<std::string> types;
    for (const auto& line : writtenLines())
        types.push_back(line["event_type"]);
    return types;
}

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask removes the file type bits and leaves the permissions for owner, group and others.
    return info.st_mode & 0777;
}

} // namespace

TEST(Analytics, EventTypesNameTheFeatureAndEveryEventCarriesTheProduct)
{
    struct Case {
        const char* name;
        AnalyticsProduct product;
        AnalyticsFeature feature;
        JSON properties;
        const char* eventType;
        JSON expectedProperties;
    };
    // Feature names are joined with " :: " inside the brackets. The product is added last, so
    // "Other" from the caller gives way to "Remote" while n is kept; null properties still yield
    // an object with the product.
    const Case cases[] = {
        { "one name, no properties", AnalyticsProduct::vorlix, AnalyticsFeature::authentication, nullptr, "[Authentication] Logged In",
            { { "product", "Vorlix" } } },
        { "two names", AnalyticsProduct::vorlix, AnalyticsFeature({ "Project Editor", "Composer" }), { { "model", "opus" } },
            "[Project Editor :: Composer] Logged In", { { "model", "opus" }, { "product", "Vorlix" } } },
        { "a caller's product is replaced", AnalyticsProduct::remote, AnalyticsFeature::vorlixAI(), { { "product", "Other" }, { "n", 2 } },
            "[VorlixAI] Logged In", { { "product", "Remote" }, { "n", 2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The client adds to the file, so lines from the case before would break the count of one.
        // Removing a file that is not there is no error.
        std::filesystem::remove(AnalyticsSDK::defaultEventsFile());
        Analytics analytics(c.product);
        analytics.track("Logged In", c.properties, c.feature);
        const auto lines = writtenLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["event_type"], c.eventType);
        EXPECT_EQ(lines[0]["event_properties"], c.expectedProperties);
        EXPECT_EQ(lines[0]["user_id"], nullptr);
    }
    // What it writes names the user: only the user may read it.
    EXPECT_EQ(modeOf(AnalyticsSDK::defaultEventsFile()), 0600u);
    // The directory is private too, so other users cannot list or enter it.
    EXPECT_EQ(modeOf(AnalyticsSDK::defaultEventsFile().parent_path()), 0700u);
}

TEST(Analytics, UserIdentifiersArePaddedForAnalyticsAndNotForTheCrashReporter)
{
    // Ids shorter than five characters are filled with zeros on the left, so "7" becomes "00007";
    // an empty id becomes five zeros, and longer ones are left alone.
    const std::pair<std::string, std::string> cases[] = {
        { "", "00000" },
        { "7", "00007" },
        { "1234", "01234" },
        { "12345", "12345" },
        { "1234567", "1234567" },
    };
    for (const auto& [id, padded] : cases) {
        SCOPED_TRACE(id);
        std::filesystem::remove(AnalyticsSDK::defaultEventsFile());
        CrashReporter::Capture crashes;
        Analytics analytics(AnalyticsProduct::vorlix);
        analytics.trackLoggedIn(id, "local");
        for (const auto& line : writtenLines())
            EXPECT_EQ(line["user_id"], padded);
        // The crash reporter receives the id as given, so "7" stays "7" here while the analytics
        // lines say "00007".
        EXPECT_EQ(crashes.records(), (std::vector<CrashReporter::Record> { { CrashReporter::Record::Kind::setUser, id } }));
        EXPECT_EQ(CrashReporter::currentUser(), CrashReporter::User { id });
        // Signs out so that the next id starts without a current user.
        analytics.trackLoggedOut();
    }
}

TEST(Analytics, IdentifiesBeforeTheEventAndClearsAfterIt)
{
    // Fixed facts make the identified properties the same on whatever machine runs the test.
    const DeviceFacts::Override device(DeviceFacts { "ThinkPad X1", 31 });
    CrashReporter::Capture crashes;
    Analytics analytics(AnalyticsProduct::vorlix);
    analytics.trackRestoredSession("42", "staging");
    analytics.trackLoggedOut();
    analytics.trackDeletedAccount();
    analytics.trackKeepAwake(true);
    analytics.setXcodeVersion("26.1");

    // Restoring a session and setting keep-awake write two lines each, with $identify first. The
    // Xcode version only identifies and has no event of its own, so five calls make seven lines.
    EXPECT_EQ(eventTypes(), (std::vector<std::string> { "$identify", "[Authentication] Restored Session", "[Authentication] Logged Out",
                                "[Authentication] Deleted Account", "$identify", "[Remote] Keep Awake Set", "$identify" }));
    const auto lines = writtenLines();
    EXPECT_EQ(lines[0]["user_properties"]["$set"],
        JSON({ { "environment", "staging" }, { "device_model", "ThinkPad X1" }, { "device_memory_gb", 31 } }));
    EXPECT_EQ(lines[0]["user_id"], "00042");
    // The sign-out's event still carries the user; the deletion's comes after the clearing.
    EXPECT_EQ(lines[2]["user_id"], "00042");
    EXPECT_EQ(lines[3]["user_id"], nullptr);
    // The $set object holds just the property that changed, not the environment and device facts
    // sent earlier.
    EXPECT_EQ(lines[4]["user_properties"]["$set"], JSON({ { "keep_awake_enabled", true } }));
    EXPECT_EQ(lines[5]["event_properties"], JSON({ { "enabled", true }, { "product", "Vorlix" } }));
    EXPECT_EQ(lines[6]["user_properties"]["$set"], JSON({ { "xcode_version", "26.1" } }));
    using Kind = CrashReporter::Record::Kind;
    // Signing out and deleting the account each clear the user, so the second clear is recorded
    // although no user was left.
    EXPECT_EQ(crashes.records(),
        (std::vector<CrashReporter::Record> { { Kind::setUser, "42" }, { Kind::clearUser, "" }, { Kind::clearUser, "" } }));
    EXPECT_EQ(CrashReporter::currentUser(), std::nullopt);
}

TEST(Analytics, WithoutADeviceModelTheIdentificationLeavesItOut)
{
    const DeviceFacts::Override device(DeviceFacts { std::nullopt, 8 });
    Analytics analytics(AnalyticsProduct::vorlix);
    analytics.trackLoggedIn("12345", "production");
    const auto lines = writtenLines();
    ASSERT_EQ(lines.size(), 2u);
    // An unknown model leaves its key out altogether; a null there would not equal the expected
    // object.
    EXPECT_EQ(lines[0]["user_properties"]["$set"], JSON({ { "environment", "production" }, { "device_memory_gb", 8 } }));
    EXPECT_EQ(lines[1]["event_type"], "[Authentication] Logged In");
}

TEST(CrashReporter, CapturedErrorsAreLoggedAndRecorded)
{
    CrashReporter::Capture crashes;
    Logger::Capture log;
    CrashReporter::setUser({ "u9" });
    // Captured between setting and clearing the user, because the log line names whoever is
    // current at that moment.
    CrashReporter::captureError(std::make_exception_ptr(std::runtime_error("report failed")));
    CrashReporter::clearUser();
    ASSERT_EQ(crashes.records().size(), 3u);
    EXPECT_EQ(crashes.records()[1], (CrashReporter::Record { CrashReporter::Record::Kind::captureError, "report failed" }));
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message, "Captured error for user u9: report failed");
}

TEST(AICoderAnalytics, DeliversTheAgentsEventsLaterUnderVorlixAI)
{
    auto analytics = std::make_shared<Analytics>(AnalyticsProduct::vorlix);
    AICoderAnalytics adapter(analytics);
    adapter.track("Trimmed history for context window", { { "tokenCountBefore", 9000 }, { "tokenCountAfter", 4000 } });
    // Nothing while the agent's call is still on the stack.
    EXPECT_TRUE(writtenLines().empty());
    // Runs the event loop until the queued delivery has written its line, or gives up and fails.
    ASSERT_TRUE(test::spinUntil([] { return !writtenLines().empty(); }));
    const auto lines = writtenLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event_type"], "[VorlixAI] Trimmed history for context window");
    EXPECT_EQ(lines[0]["event_properties"], JSON({ { "tokenCountBefore", 9000 }, { "tokenCountAfter", 4000 }, { "product", "Vorlix" } }));

    // Once the analytics are gone, an event in flight is dropped.
    adapter.track("Late", JSON::object());
    // Releases the test's own pointer while "Late" is still queued. The adapter must not keep the
    // analytics alive, or the event would be written after all.
    analytics.reset();
    // Gives the queued call its chance to run, so the unchanged count shows that the event was
    // dropped and is not merely waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(writtenLines().size(), 1u);
}
