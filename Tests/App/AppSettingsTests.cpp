#include "App/Entry/ServiceOverride.h"
#include "App/Errors/ServiceErrorTexts.h"
#include "App/Kit/FontSize.h"
#include "App/Kit/OpenProject.h"
#include "App/Kit/SettingsKeys.h"
#include "App/Navigation/BidirectionalNavigationState.h"
#include "App/State/AppStateManager.h"
#include "Base/JSON/JSONCodec.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace ServiceErrorTexts;

TEST(FontSize, HasThirteenUnevenStepsThatStopAtBothEnds)
{
    const auto all = FontSizes::allCases();
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(all.front(), FontSize::size9);
    EXPECT_EQ(all.back(), FontSize::size29);
    EXPECT_EQ(FontSizes::displayName(FontSize::size9), "9 pt");
    EXPECT_EQ(FontSizes::displayName(FontSize::size29), "29 pt");
    EXPECT_EQ(FontSizes::pointSize(FontSize::size14), 14.0);
    EXPECT_EQ(FontSizes::nextLarger(FontSize::size15), FontSize::size18);
    EXPECT_EQ(FontSizes::nextSmaller(FontSize::size18), FontSize::size15);
    EXPECT_EQ(FontSizes::nextLarger(FontSize::size29), std::nullopt);
    EXPECT_EQ(FontSizes::nextSmaller(FontSize::size9), std::nullopt);
    for (const char* text : { "16", "09", " 9", "", "Large" })
        EXPECT_EQ(FontSizes::make(text), std::nullopt) << text;
    EXPECT_EQ(FontSizes::fromLegacyName("medium"), FontSize::size14);
    EXPECT_EQ(FontSizes::fromLegacyName("large"), FontSize::size20);
    EXPECT_EQ(FontSizes::fromLegacyName("Medium"), std::nullopt);
}

TEST(SettingsKeys, OnlyRelayHostingDefaultsToOnAndTheTranscriptKindReadsExactly)
{
    auto defaults = UserDefaults::makeInMemory();
    EXPECT_TRUE(settingValue<SettingsKeys::RelayHostEnabled>(*defaults));
    EXPECT_FALSE(settingValue<SettingsKeys::RelayBrowserEnabled>(*defaults));
    EXPECT_FALSE(settingValue<SettingsKeys::ShowVignettesSettings>(*defaults));
    EXPECT_FALSE(settingValue<SettingsKeys::KeepAwakeEnabled>(*defaults));
    EXPECT_FALSE(settingValue<SettingsKeys::HasShownKeepAwakePrompt>(*defaults));
    EXPECT_FALSE(settingValue<SettingsKeys::HasShownAISubscriptionReuseAlert>(*defaults));

    using Kind = TranscriptImplementationKind;
    EXPECT_EQ(settingValue<SettingsKeys::TranscriptImplementation>(*defaults), Kind::appKit);
    for (const auto& [stored, expected] : std::vector<std::pair<std::string, Kind>> {
             { "SwiftUI", Kind::declarativeUI }, { "AppKit", Kind::appKit }, { "appkit", Kind::appKit }, { "swiftUI", Kind::appKit } }) {
        defaults->set(SettingsKeys::TranscriptImplementation::key, UserDefaults::Value(stored));
        EXPECT_EQ(settingValue<SettingsKeys::TranscriptImplementation>(*defaults), expected) << stored;
    }
    setSettingValue<SettingsKeys::TranscriptImplementation>(*defaults, Kind::declarativeUI);
    EXPECT_EQ(defaults->string(SettingsKeys::TranscriptImplementation::key), "SwiftUI");
}

TEST(BidirectionalNavigationState, NavigatingDropsTheForwardEntriesAndBackAndForwardOnlyMove)
{
    BidirectionalNavigationState<char> state('A');
    EXPECT_FALSE(state.canGoBack());
    EXPECT_FALSE(state.canGoForward());
    state.setSelection('B');
    state.setSelection('C');
    state.goBack();
    state.goBack();
    EXPECT_EQ(state.selectionIndex(), 0);
    state.goBack();
    EXPECT_EQ(state.selectionIndex(), 0);
    state.setSelection('D');
    EXPECT_EQ(state.history(), (std::vector<char> { 'A', 'D' }));
    EXPECT_EQ(state.selection(), 'D');
    state.goForward();
    EXPECT_EQ(state.selectionIndex(), 1);
    state.setSelection('D');
    EXPECT_EQ(state.history(), (std::vector<char> { 'A', 'D', 'D' }));
    EXPECT_TRUE(state.canGoBack());
}

TEST(OpenProject, ReadingNeverFailsAndRemoteProjectsComeBackAsNewAgentWindows)
{
    const auto agent = OpenProject::makeNew(ProjectSource::agent);
    const struct {
        const char* json;
        OpenProject expected;
    } cases[] = {
        { "{}", agent },
        { "[]", agent },
        { "7", agent },
        { R"({"existing": 12})", agent },
        { R"({"existing": 12, "new": {"network": {}}})", OpenProject::makeNew(ProjectSource::classic) },
        { R"({"new": {"network": {}}})", OpenProject::makeNew(ProjectSource::classic) },
        { R"({"new": "nonsense"})", agent },
        { R"({"existing": "local:p1"})", OpenProject::existing(ProjectReference(AgentProjectID("p1"))) },
        { R"({"existing": "c1"})", OpenProject::existing(ProjectReference(ClassicProjectID("c1"))) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSONDecoder().decode<OpenProject>(std::string(c.json)), c.expected) << c.json;

    const auto remote = OpenProject::existing(ProjectReference(ProjectReference::Remote { AgentProjectID("p9"), ServerIdentity(ServerIdentity::Bonjour { "host-1" }) }));
    EXPECT_EQ(JSONDecoder().decode<OpenProject>(JSONEncoder().encode(remote)), agent);
    const auto local = OpenProject::existing(ProjectReference(AgentProjectID("p1")));
    EXPECT_EQ(JSONDecoder().decode<OpenProject>(JSONEncoder().encode(local)), local);
    EXPECT_NE(OpenProject::makeNew(ProjectSource::classic), agent);
    EXPECT_NE(std::hash<OpenProject> {}(OpenProject::makeNew(ProjectSource::classic)), std::hash<OpenProject> {}(agent));
}

TEST(AppStateManager, MigratesTheEarlierSizeNamesOnceAndKeepsEverythingElse)
{
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;
        std::optional<std::string> transcript;
        std::optional<std::string> sourceEditor;
        FontSize transcriptSize;
        FontSize sourceEditorSize;
    } cases[] = {
        { "nothing stored", {}, std::nullopt, std::nullopt, FontSize::size14, FontSize::size14 },
        { "an earlier name", { { "TRANSCRIPT_FONT_SIZE", "large" } }, "20", std::nullopt, FontSize::size20, FontSize::size14 },
        { "a current size", { { "TRANSCRIPT_FONT_SIZE", "14" } }, "14", std::nullopt, FontSize::size14, FontSize::size14 },
        { "no step", { { "TRANSCRIPT_FONT_SIZE", "16" } }, "16", std::nullopt, FontSize::size14, FontSize::size14 },
        { "a capital", { { "TRANSCRIPT_FONT_SIZE", "Large" } }, "Large", std::nullopt, FontSize::size14, FontSize::size14 },
        { "the old single key", { { "FONT_SIZE", "small" } }, "12", "12", FontSize::size12, FontSize::size12 },
        { "the old key beside a current one", { { "FONT_SIZE", "small" }, { "SOURCE_EDITOR_FONT_SIZE", "18" } }, "12", "18",
            FontSize::size12, FontSize::size18 },
        { "the old key with a current size", { { "FONT_SIZE", "12" } }, std::nullopt, std::nullopt, FontSize::size14, FontSize::size14 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = UserDefaults::makeInMemory();
        for (const auto& [key, value] : c.stored)
            defaults->set(key, UserDefaults::Value(value));
        AppStateManager manager(defaults);
        EXPECT_EQ(defaults->string("TRANSCRIPT_FONT_SIZE"), c.transcript);
        EXPECT_EQ(defaults->string("SOURCE_EDITOR_FONT_SIZE"), c.sourceEditor);
        EXPECT_EQ(manager.transcriptFontSize(), c.transcriptSize);
        EXPECT_EQ(manager.sourceEditorFontSize(), c.sourceEditorSize);
        EXPECT_TRUE(manager.isSourceEditorLineWrappingEnabled());
        EXPECT_FALSE(defaults->hasValue("SOURCE_EDITOR_LINE_WRAPPING_ENABLED"));
        for (const auto& [key, value] : c.stored) {
            if (key == "FONT_SIZE") {
                EXPECT_EQ(defaults->string("FONT_SIZE"), value);
            }
        }
    }
}

TEST(AppStateManager, WritesTheSizeEveryTimeButTellsReadersOnlyOfChanges)
{
    auto defaults = UserDefaults::makeInMemory();
    AppStateManager manager(defaults);
    int told = 0;
    const auto watch = manager.sourceEditorFontSizeChanges().observe([&](auto) { ++told; });
    manager.setSourceEditorFontSize(FontSize::size14);
    EXPECT_EQ(defaults->string("SOURCE_EDITOR_FONT_SIZE"), "14");
    EXPECT_EQ(told, 0);
    manager.setSourceEditorFontSize(FontSize::size23);
    EXPECT_EQ(defaults->string("SOURCE_EDITOR_FONT_SIZE"), "23");
    EXPECT_EQ(told, 1);
    manager.setSourceEditorLineWrappingEnabled(false);
    EXPECT_EQ(AppStateManager(defaults).isSourceEditorLineWrappingEnabled(), false);
}

TEST(AppStateManager, CountsProjectWindowsAndSaysWhenTheHomeWindowShouldReturn)
{
    AppStateManager manager(UserDefaults::makeInMemory());
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    const auto project = OpenProject::makeNew(ProjectSource::agent);
    std::vector<std::int64_t> counts;
    manager.registerProjectWindow(a, project);
    counts.push_back(manager.openProjectWindowCount());
    manager.registerProjectWindow(b, project);
    counts.push_back(manager.openProjectWindowCount());
    EXPECT_FALSE(manager.unregisterProjectWindow(a));
    counts.push_back(manager.openProjectWindowCount());
    EXPECT_FALSE(manager.unregisterProjectWindow(a));
    counts.push_back(manager.openProjectWindowCount());
    EXPECT_EQ(counts, (std::vector<std::int64_t> { 1, 2, 1, 1 }));

    const auto other = OpenProject::existing(ProjectReference(AgentProjectID("p1")));
    manager.updateProjectWindow(b, other);
    EXPECT_EQ(manager.openProjectWindowCount(), 1);
    EXPECT_EQ(manager.openProjectWindowsByID().at(b), other);
    manager.shouldSuppressHomeWindowOnProjectClose.set(true);
    EXPECT_FALSE(manager.unregisterProjectWindow(b));
    manager.shouldSuppressHomeWindowOnProjectClose.set(false);
    EXPECT_TRUE(manager.unregisterProjectWindow(UUID::random()));
    EXPECT_EQ(manager.openProjectWindowCount(), 0);

    manager.hasCompletedInitialProjectLoad.set(true);
    manager.hasHandledEmptyProjectsLaunch.set(true);
    manager.resetLaunchFlags();
    EXPECT_FALSE(manager.hasCompletedInitialProjectLoad.value());
    EXPECT_FALSE(manager.hasHandledEmptyProjectsLaunch.value());
}

TEST(ServiceErrorTexts, ServiceFailuresReadAsOutagesWithAPlainLastLine)
{
    const std::string outage = "Claude, the AI service that powers Vorlix, may be experiencing an outage.\n\n";
    const struct {
        std::optional<std::string> description;
        std::string shown;
    } cases[] = {
        { std::nullopt, "Ensure that you are connected to the internet." },
        { "Request failed with status code 529 Overloaded ", outage + "Error (529): \"Overloaded\"" },
        { "status code 500", outage + "Error (500):" },
        { "status code 500 \t\n", outage + "Error (500): \"\n\"" },
        { "[rate_limit_error]  Too many requests", outage + "Error: \"Too many requests\"" },
        { "[api_error]", outage + "Error:" },
        { "status code 401 Unauthorized", "status code 401 Unauthorized" },
        { "[overloaded_error] status code 401", outage + "Error (401):" },
        { "status code 403", "status code 403" },
        { "status code 302 moved", "status code 302 moved" },
        { "status code abc", "status code abc" },
        { "Status code 500", "Status code 500" },
        { " [api_error] leading space", " [api_error] leading space" },
        { "Something else", "Something else" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageSendFailureText(c.description), c.shown) << c.description.value_or("(none)");
    EXPECT_EQ(parseStatusCode("status code 99999999999"), std::nullopt);
    EXPECT_EQ(parseStatusCode("a status code 42x"), 42);
    EXPECT_EQ(formatServiceErrorDescription("[x] "), "Error:");
}

TEST(ServiceOverride, AcceptsOnlyPlainHttpOnThisMachineWithAPort)
{
    EXPECT_EQ(ServiceOverride::parse(std::nullopt), std::nullopt);
    EXPECT_EQ(ServiceOverride::parse(""), std::nullopt);
    EXPECT_EQ(ServiceOverride::parse("http://127.0.0.1:4010"), VorlixClientEnvironment::makeLocal(4010));
    EXPECT_EQ(ServiceOverride::parse("http://[::1]:4011/"), VorlixClientEnvironment::makeLocal(4011));
    for (const char* refused : { "https://127.0.0.1:4010", "http://example.com:4010", "http://10.0.0.1:4010", "http://localhost:4010",
             "http://127.0.0.1", "http://127.0.0.1:4010/api", "http://user@127.0.0.1:4010", "http://127.0.0.1:4010/?next=x", "127.0.0.1:4010",
             "ftp://127.0.0.1:21" })
        EXPECT_THROW(ServiceOverride::parse(std::string(refused)), ServiceOverride::InvalidServiceURL) << refused;
    try {
        ServiceOverride::parse(std::string("https://api.example.com"));
    } catch (const ServiceOverride::InvalidServiceURL& error) {
        EXPECT_NE(error.description().find("VORLIX_SERVICE_URL"), std::string::npos);
        EXPECT_NE(error.description().find("build settings"), std::string::npos);
    }
}

} // namespace
} // namespace vorlix
