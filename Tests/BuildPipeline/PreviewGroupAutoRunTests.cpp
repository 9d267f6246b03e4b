/*
 * Checks when a preview group runs by itself, given an auto-run source, and what becomes of a run
 * in progress when the source is replaced. The fixture holds the slot's build settings behind a
 * gate, so a run stays building until runWentOn opens it, and time passes only through the manual
 * clock. Tests install a source with setAutoRunSource, then compare the group's monitor, its task
 * and the events read since the last look. The last test does without the fixture: it uses
 * embedded destinations and a project file on disk to see how a source's targets shape the slots.
 */
#include "AutoRunFixture.h"
#include "PreviewGroupFixture.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <nlohmann/json.hpp>

namespace vorlix::preview_group_tests {
namespace {

using namespace std::chrono_literals;

// The name shows after the "@" when a request is described, which lets a test tell which project a
// request carries.
BuildProject projectNamed(std::string name)
{
    BuildProject project = test::sampleBuildProject();
    project.name = std::move(name);
    return project;
}

// A group whose one slot's build settings wait for a gate, so that a run can be caught in
// flight; the monitors run on a clock that moves only when told.
class PreviewGroupAutoRunTest : public PreviewGroupControllerTest {
protected:
    void SetUp() override
    {
        PreviewGroupControllerTest::SetUp();
        // The script's gate and the member share one state: setting the member later is what
        // releases the waiting run.
        destination.script->settingsGate = gate;
        feed->text = "struct App {}";
    }

    // Each call wraps the current feed. Two calls over one feed count as the same source, and
    // putting a new object in feed makes the next call a different one.
    AutoRunSource code() const { return AutoRunSource(test::codeSource(feed)); }
    std::size_t runs()
    {
        // Reading the texts also empties them, so this counts the runs since the last look: an
        // automatic run and then a requested one give 1 and 1, not 1 and 2. Other events read here
        // are gone too.
        const std::vector<std::string> texts = eventTexts();
        return static_cast<std::size_t>(std::ranges::count(texts, std::string("runTriggered")));
    }
    // A run that went on to its build ends in the build's failure (there is no xcodebuild here);
    // one cancelled while it waited is left building.
    bool runWentOn()
    {
        gate.set();
        test::drainEvents();
        const RunStatus status = group->slotController(first)->status().value();
        // A third status would also return false and pass for a cancelled run, so it is reported
        // here.
        EXPECT_TRUE(status.isBuildError() || status == RunStatus::building()) << rawValue(status.statusCase());
        return status.isBuildError();
    }
    // Starts a manual run that waits for the gate.
    void startRun()
    {
        // The request completes while its run is still held at the gate; waiting for the run
        // itself here would never end.
        test::awaitTask(group->requestRun());
        test::drainEvents();
        // This look uses up the run's event, so a test that counts afterwards starts from zero.
        ASSERT_EQ(runs(), 1u);
        ASSERT_EQ(group->slotController(first)->status().value(), RunStatus::building());
    }

    // Declared before useClock, which refers to it and so must be destroyed first.
    ManualClock clock;
    Clock::Override useClock { clock };
    vorlix::Event gate;
    std::shared_ptr<test::CodeFeed> feed = std::make_shared<test::CodeFeed>();
};

TEST_F(PreviewGroupAutoRunTest, InstallingNoneWithoutASourceChangesNothing)
{
    group->setAutoRunSource(std::nullopt, std::nullopt);
    EXPECT_EQ(group->autoRunMonitor().value(), nullptr);
    EXPECT_EQ(group->autoRunTask().value(), nullptr);
    EXPECT_TRUE(eventTexts().empty());
}

TEST_F(PreviewGroupAutoRunTest, ChangesRunTheGroupAutomaticallyAndARequestedRunIsManual)
{
    group->setAutoRunSource(code(), test::sampleBuildProject());
    ASSERT_NE(group->autoRunMonitor().value(), nullptr);
    ASSERT_NE(group->autoRunTask().value(), nullptr);
    test::drainEvents();
    // The source's first content is no run yet: the clock has not moved since the install.
    EXPECT_EQ(runs(), 0u);
    // Half a second on the clock turns the first content into a run.
    clock.advance(500ms);
    test::drainEvents();
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(group->lastRunTrigger(), RunTrigger::autoRun);
    // A requested run needs no time to pass, and it replaces autoRun as the last trigger.
    test::awaitTask(group->requestRun());
    test::drainEvents();
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(group->lastRunTrigger(), RunTrigger::manual);
}

TEST_F(PreviewGroupAutoRunTest, TheSameSourceWithANewProjectKeepsItsMonitorAndTheRunInProgress)
{
    group->setAutoRunSource(code(), projectNamed("First"));
    const auto monitor = group->autoRunMonitor().value();
    const auto loop = group->autoRunTask().value();
    startRun();

    // The text is changed without being sent, so nothing announces it. It shows up in the request
    // below because the group looks at the source again when it is installed.
    feed->text = "struct Newer {}";
    group->setAutoRunSource(code(), projectNamed("Second"));
    test::drainEvents();
    EXPECT_EQ(group->autoRunMonitor().value(), monitor);
    EXPECT_EQ(group->autoRunTask().value(), loop);
    EXPECT_EQ(runs(), 0u);
    ASSERT_TRUE(monitor->currentRunRequest());
    // The description reads trigger, text, project: the request has moved on to the newer text and
    // to "Second", although the run in progress began with "First".
    EXPECT_EQ(test::describe(*monitor->currentRunRequest()), "autoRun:struct Newer {}@Second");
    EXPECT_TRUE(runWentOn());
}

TEST_F(PreviewGroupAutoRunTest, AnotherSourceOrNoneEndsTheRunInProgressAndTheOldRequests)
{
    test::ChangeFeed folder;
    struct Case {
        const char* name;
        // A function, so that the source is made when its case runs. The folder case needs this:
        // its identity comes from the feed of the moment, which the loop replaces each time.
        std::function<std::optional<AutoRunSource>()> next;
        bool monitored;
        // The new source's own first content runs once its half second has passed.
        std::size_t laterRuns;
    };
    auto otherFeed = std::make_shared<test::CodeFeed>();
    otherFeed->text = "struct Other {}";
    const std::vector<Case> cases {
        { "another code source", [&] { return std::optional(AutoRunSource(test::codeSource(otherFeed))); }, true, 1 },
        { "a folder",
            [&] {
                return std::optional(
                    AutoRunSource(DirectoryAutoRunSource { DirectoryAutoRunSource::ID::of(feed.get()), "/projects/App", folder.stream() }));
            },
            true, 0 },
        { "none", [] { return std::optional<AutoRunSource>(); }, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new feed object makes this a new source, unlike the one used by the case before.
        feed = std::make_shared<test::CodeFeed>();
        feed->text = "struct App {}";
        // The previous case opened its gate, so this one needs a closed gate, and the script must
        // be given it again.
        gate = vorlix::Event();
        destination.script->settingsGate = gate;
        group->setAutoRunSource(code(), test::sampleBuildProject());
        const auto monitor = group->autoRunMonitor().value();
        startRun();

        group->setAutoRunSource(c.next(), test::sampleBuildProject());
        EXPECT_NE(group->autoRunMonitor().value(), monitor);
        EXPECT_EQ(group->autoRunMonitor().value() != nullptr, c.monitored);
        EXPECT_EQ(group->autoRunTask().value() != nullptr, c.monitored);
        // With the gate open the run could go on to its build; that it stays building shows that
        // the new source cancelled it.
        EXPECT_FALSE(runWentOn());
        // Nothing of the old source runs any more.
        feed->send("struct Changed {}");
        // Twice the half second a change has to wait, so a request from the old source would have
        // come due by now.
        clock.advance(1s);
        test::drainEvents();
        EXPECT_EQ(runs(), c.laterRuns);
        test::awaitTask(group->stop());
        // Reading the events discards them, so the next case's startRun counts only its own run.
        eventTexts();
    }
}

// Before any change, a folder or local-project source already has its preview targets: an
// embedded group follows them on every install, a code source leaves its slots alone.
TEST(PreviewGroupAutoRunTargets, AFolderSourceBringsTheSlotsInLineWithItsTargetsOnEveryInstall)
{
    // Declared first so that it is destroyed last, after the group, the pool and the clock
    // override.
    test::DrainEventsAtEnd drain;
    ManualClock clock;
    Clock::Override useClock(clock);
    EmbeddedDevicePool pool;
    PreviewGroupController<EmbeddedRunDestination> group(nullptr, EmbeddedRunDestination(pool, "/nonexistent/set", Family::iphone));
    const std::filesystem::path folder = test::temporaryRoot() / "work" / "Paired";
    // Rewrites the project file with the phone target and, if asked, a watch target. The watch
    // names com.x.app as its companion, and the pair expected below rests on that link. No change
    // is sent on a stream, so only a new install of the source can notice the difference.
    const auto describeTargets = [&](bool withWatch) {
        nlohmann::json targets { { "Phone",
            { { "type", "application" }, { "platform", "iOS" }, { "settings", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.x.app" } } } } } };
        if (withWatch)
            targets["Watch"] = { { "type", "application" }, { "platform", "watchOS" },
                { "settings", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.x.app.watch" } } },
                { "info", { { "properties", { { "WKCompanionAppBundleIdentifier", "com.x.app" } } } } } };
        test::writeFile(folder / "Project.json", nlohmann::json { { "name", "P" }, { "targets", targets } }.dump());
    };
    const auto order = [&] {
        std::vector<std::string> ids;
        for (const PreviewSlotID& id : group.slotOrder().value())
            ids.push_back(id.rawValue);
        return ids;
    };

    auto code = std::make_shared<test::CodeFeed>();
    code->text = "struct App {}";
    group.setAutoRunSource(AutoRunSource(test::codeSource(code)), test::sampleBuildProject());
    ASSERT_EQ(order().size(), 1u);
    const std::string initial = order().front();
    // Searching backwards from position 0 can match only at the start, so npos means that the id
    // lacks the "embedded:" prefix.
    EXPECT_EQ(initial.rfind("embedded:", 0), std::string::npos);

    describeTargets(true);
    test::ChangeFeed changes;
    // Only the address matters: it serves as the identity of the folder source and of the
    // local-project source.
    int identity = 0;
    const DirectoryAutoRunSource directory { DirectoryAutoRunSource::ID::of(&identity), folder, changes.stream() };
    group.setAutoRunSource(AutoRunSource(directory), test::sampleBuildProject());
    // A target's slot id is made of the bundle identifier and the family: com.x.app on a phone
    // gives "embedded:com.x.app|iphone". The group's initial slot has given way to these two.
    EXPECT_EQ(order(), (std::vector<std::string> { "embedded:com.x.app|iphone", "embedded:com.x.app.watch|watch" }));
    EXPECT_EQ(group.state().companionSlotPairs().value(),
        (PreviewGroupState::CompanionSlotPairs {
            { PreviewSlotID("embedded:com.x.app|iphone"), PreviewSlotID("embedded:com.x.app.watch|watch") } }));
    EXPECT_EQ(group.autoRunMonitor().value()->latestSource(), BuildSettings::Source::directory(folder));

    // The same source again looks at the targets again.
    describeTargets(false);
    group.setAutoRunSource(AutoRunSource(directory), std::nullopt);
    EXPECT_EQ(order(), std::vector<std::string> { "embedded:com.x.app|iphone" });

    // A local-project source is seen through its initial build source.
    describeTargets(true);
    test::ChangeFeed projectChanges;
    // The project file lies in the folder, not in the parent passed as the project's place, so
    // finding two slots proves that the initial build source was the one read.
    const LocalProjectAutoRunSource local(LocalProjectAutoRunSource::ID::of(&identity), folder.parent_path(),
        BuildSettings::Source::directory(folder), {}, projectChanges.stream());
    group.setAutoRunSource(AutoRunSource(local), test::sampleBuildProject());
    EXPECT_EQ(order().size(), 2u);
    // The change feeds were declared after the group and are destroyed before it, so the source is
    // taken away while they still exist.
    group.setAutoRunSource(std::nullopt, std::nullopt);
}

} // namespace
} // namespace vorlix::preview_group_tests
