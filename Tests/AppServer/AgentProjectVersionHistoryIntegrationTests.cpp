// The controller's version history against the real in-process server: what the panel's picks,
// its opening, closing and apply send, in which order, and what the panel reads back.
#include "VersionHistoryRig.h"

#include "Base/Async/Event.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::answerNothing;
using test::awaitTask;
using test::ClientRig;
using test::named;
using test::settle;
using test::spinUntil;
using test::subscribeRequest;
using test::historyProjectID;
using test::threeVersions;
using test::timelineEntry;
using test::VersionRig;

// A pick is recorded in every case, but what is sent depends on the state: nothing while the agent
// sends or stops or when the version is already previewed, a cancel when the current version is
// picked during a preview, otherwise a preview.
TEST(AgentProjectVersionHistoryIntegrationTests, APickPreviewsEndsThePreviewOrOnlyRecordsItself)
{
    const AppServerRestoreState idle;
    const AppServerRestoreState previewingC1 = AppServerRestoreState::Previewing { GitCommit::ID("c1") };
    // In the shared timeline c1 is an earlier version, c2 the current one and c3 a future one.
    const struct {
        const char* name;
        AppServerRestoreState restore;
        AppServerSendState send;
        // Two layers of optional keep two cases apart. An empty outer one means the rig gets no
        // timeline subscription at all; an empty inner one means there is a subscription whose
        // timeline has not arrived.
        std::optional<std::optional<AppServerRestoreTimelineContent>> timeline;
        std::string pick;
        std::vector<std::string> sent;
    } cases[] = {
        { "an earlier version", idle, AppServerSendState::idle, threeVersions, "c1", { "preview c1" } },
        { "a future version", previewingC1, AppServerSendState::idle, threeVersions, "c3", { "preview c3" } },
        { "the version already previewed", previewingC1, AppServerSendState::idle, threeVersions, "c1", {} },
        { "while the agent sends", idle, AppServerSendState::sending, threeVersions, "c1", {} },
        { "while the agent stops", previewingC1, AppServerSendState::stopping, threeVersions, "c2", {} },
        { "the current version, nothing previewed", idle, AppServerSendState::idle, threeVersions, "c2", {} },
        { "the current version while another is previewed", previewingC1, AppServerSendState::idle, threeVersions, "c2", { "cancel" } },
        { "before the timeline arrived", idle, AppServerSendState::idle, std::optional<AppServerRestoreTimelineContent> {}, "c2", { "preview c2" } },
        { "without a timeline subscription", idle, AppServerSendState::idle, std::nullopt, "c2", { "preview c2" } },
        { "in a timeline of future versions only", idle, AppServerSendState::idle,
            AppServerRestoreTimelineContent { { timelineEntry("c3", true) }, GitCommit::ID("c3"), true }, "c3", { "preview c3" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionRig rig;
        rig.setContent(c.restore, c.send);
        if (c.timeline)
            rig.setTimeline(*c.timeline);
        // Marks where the setup's messages end, so just the traffic of the pick is compared.
        const auto before = rig.received.size();
        rig.controller->versionHistory().selectVersion(historyProjectID, GitCommit::ID(c.pick));
        // Checked before settling: the pick is stored at once and does not wait for the server to
        // answer.
        EXPECT_EQ(rig.projectState().versionHistorySelectedCommitID.value(), std::optional(GitCommit::ID(c.pick)));
        EXPECT_EQ(rig.controller->versionHistory().selectedVersionCommitID(historyProjectID), std::optional(GitCommit::ID(c.pick)));
        // Needed above all for the rows that expect silence, where a message still on its way
        // would otherwise go unnoticed.
        settle();
        EXPECT_EQ(rig.restoreTraffic(before), c.sent);
    }
}

// The fallbacks run in a fixed order: the previewed version, the first entry not in the future,
// the head, the first entry, and at last no version.
TEST(AgentProjectVersionHistoryIntegrationTests, WithoutAPickTheSelectedVersionIsThePreviewedOneElseTheCurrentOne)
{
    // The rows with c3 and c4 tell the last two fallbacks apart. With c4 as head, c4 is chosen
    // although c3 comes first; without a head the answer is c3.
    const struct {
        const char* name;
        AppServerRestoreState restore;
        std::optional<AppServerRestoreTimelineContent> timeline;
        std::optional<std::string> selected;
    } cases[] = {
        { "the first version not in the future", {}, threeVersions, "c2" },
        { "the previewed version", AppServerRestoreState::Previewing { GitCommit::ID("c1") }, threeVersions, "c1" },
        { "only future versions: the head", {}, AppServerRestoreTimelineContent { { timelineEntry("c3", true), timelineEntry("c4", true) }, GitCommit::ID("c4"), true },
            "c4" },
        { "only future versions and no head: the first", {}, AppServerRestoreTimelineContent { { timelineEntry("c3", true), timelineEntry("c4", true) }, std::nullopt, true },
            "c3" },
        { "an empty timeline without head", {}, AppServerRestoreTimelineContent {}, std::nullopt },
        { "no timeline yet", {}, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionRig rig;
        rig.setContent(c.restore);
        // An empty optional is passed on as well, which gives a subscription that has no timeline
        // yet.
        rig.setTimeline(c.timeline);
        EXPECT_EQ(rig.controller->versionHistory().selectedVersionCommitID(historyProjectID), c.selected ? std::optional(GitCommit::ID(*c.selected)) : std::nullopt);
    }
}

// Reading needs no preparation by the caller: without a content state, or for a project nobody
// knows, the restore state is idle, and a missing branch or timeline is an empty optional.
TEST(AgentProjectVersionHistoryIntegrationTests, ContentReadsAnswerFromTheContentStateAndIdleWithoutOne)
{
    VersionRig rig;
    EXPECT_TRUE(rig.controller->versionHistory().restoreState(historyProjectID).isIdle());
    EXPECT_TRUE(rig.controller->versionHistory().restoreState(AgentProject::ID("unknown")).isIdle());
    EXPECT_EQ(rig.controller->versionHistory().currentBranchName(historyProjectID), std::nullopt);
    EXPECT_EQ(rig.controller->versionHistory().restoreTimeline(historyProjectID), std::nullopt);
    // Setting the content also brings the branch name, while the timeline comes from a
    // subscription of its own and is set separately below.
    rig.setContent(AppServerRestoreState::Previewing { GitCommit::ID("c1") });
    EXPECT_EQ(rig.controller->versionHistory().restoreState(historyProjectID), AppServerRestoreState(AppServerRestoreState::Previewing { GitCommit::ID("c1") }));
    EXPECT_EQ(rig.controller->versionHistory().currentBranchName(historyProjectID), std::optional<std::string>("main"));
    rig.setTimeline(threeVersions);
    EXPECT_EQ(rig.controller->versionHistory().restoreTimeline(historyProjectID), std::optional(threeVersions));
}

// Refreshing replaces the running subscription. The old one must be ended before the new one is
// requested, so that the server never holds two for one panel.
TEST(AgentProjectVersionHistoryIntegrationTests, OpeningTwiceEndsTheFirstSubscriptionBeforeAskingForTheNext)
{
    VersionRig rig;
    awaitTask(rig.controller->versionHistory().refreshRestoreTimeline(historyProjectID));
    // Kept in a local, because the second refresh replaces the one in the project state and its
    // identifier is still needed for the comparison.
    const auto first = rig.projectState().restoreTimelineSubscription.value();
    ASSERT_TRUE(first);
    awaitTask(rig.controller->versionHistory().refreshRestoreTimeline(historyProjectID));
    const auto second = rig.projectState().restoreTimelineSubscription.value();
    ASSERT_TRUE(second);
    EXPECT_NE(first->id().base, second->id().base);
    // The whole sequence is compared, so a late, missing or doubled unsubscribe would all fail.
    EXPECT_EQ(rig.restoreTraffic(), (std::vector<std::string> { "subscribe " + first->id().base.rawValue, "unsubscribe " + first->id().base.rawValue,
                                        "subscribe " + second->id().base.rawValue }));
}

// The refresh makes a missing project state itself, and does so before the connection matters:
// offline the state is there too, just without a subscription in it.
TEST(AgentProjectVersionHistoryIntegrationTests, OpeningForAnUnlistedProjectMakesItsStateAndWithoutConnectionSubscribesNothing)
{
    VersionRig rig;
    const AgentProject::ID unlisted("later");
    awaitTask(rig.controller->versionHistory().refreshRestoreTimeline(unlisted));
    ASSERT_TRUE(rig.controller->projectList().state(unlisted));
    EXPECT_TRUE(rig.controller->projectList().state(unlisted)->restoreTimelineSubscription.value());

    ClientRig offline;
    offline.startOffline();
    // Being offline must not be confused with not having loaded yet, so loading is confirmed
    // first.
    ASSERT_TRUE(offline.loaded());
    awaitTask(offline.controller->versionHistory().refreshRestoreTimeline(unlisted));
    ASSERT_TRUE(offline.controller->projectList().state(unlisted));
    EXPECT_FALSE(offline.controller->projectList().state(unlisted)->restoreTimelineSubscription.value());
}

// The project's state vanishes while the refresh still waits for its subscription. Nothing on the
// client could end that subscription later, so the refresh has to do it as soon as the grant
// arrives.
TEST(AgentProjectVersionHistoryIntegrationTests, ASubscriptionGrantedAfterTheStateWentIsEndedOnTheServer)
{
    VersionRig rig;
    Event release;
    std::optional<AppServerSubscriptionID> timelineID;
    // Accepts the timeline subscription, then leaves the message's handling unfinished until the
    // event is set. That holds the refresh at the very point where the state is taken away.
    rig.script = [&](const AppServerClientMessage& message, const AppServer::ConnectionID& connection) -> std::optional<Task<>> {
        if (const auto subscribe = subscribeRequest(message); subscribe && subscribe->kind == "restoreTimeline") {
            timelineID = subscribe->subscriptionID;
            rig.accept(connection, *subscribe);
            return release.wait();
        }
        // All other messages are left to the rig's usual handling.
        return std::nullopt;
    };
    // A project the list does not hold: its state is the refresh's own, and the next list sync
    // would drop it.
    const AgentProject::ID unlisted("later");
    // Runs beside the test rather than being awaited, as it cannot finish before the event is set
    // further down.
    TaskHandle refresh([&](std::stop_token stop) { return rig.controller->versionHistory().refreshRestoreTimeline(unlisted, stop); });
    // The state may go only once the server has the request; erased sooner, it would test a
    // different moment.
    ASSERT_TRUE(spinUntil([&] { return timelineID.has_value(); }));
    rig.controller->statesByID.mutate([&](auto& states) { states.erase(unlisted); });
    release.set();
    ASSERT_TRUE(spinUntil([&] { return refresh.isFinished(); }));
    settle();
    // The identifier comes from the message the script saw, since no project state is left to read
    // it from.
    EXPECT_EQ(rig.restoreTraffic(), (std::vector<std::string> { "subscribe " + timelineID->rawValue, "unsubscribe " + timelineID->rawValue }));
    // The late grant must not bring the erased state back.
    EXPECT_FALSE(rig.controller->projectList().state(unlisted));
}

// The result says whether the request went out. An unknown project, a missing content state, an
// idle one and a missing connection each give false.
TEST(AgentProjectVersionHistoryIntegrationTests, ApplyGoesOutOnlyWhilePreviewingAndConnected)
{
    {
        VersionRig rig;
        EXPECT_FALSE(awaitTask(rig.controller->versionHistory().applyRestore(AgentProject::ID("unknown"))));
        EXPECT_FALSE(awaitTask(rig.controller->versionHistory().applyRestore(historyProjectID))) << "no content state";
        rig.setContent({});
        EXPECT_FALSE(awaitTask(rig.controller->versionHistory().applyRestore(historyProjectID))) << "idle";
        settle();
        // Covers the three refused calls above together.
        EXPECT_TRUE(rig.restoreTraffic().empty());
        rig.setContent(AppServerRestoreState::Previewing { GitCommit::ID("c1") });
        EXPECT_TRUE(awaitTask(rig.controller->versionHistory().applyRestore(historyProjectID)));
        // No starting point is passed, so this is the traffic since the rig began and the apply
        // must be the only request in it.
        EXPECT_EQ(rig.restoreTraffic(), (std::vector<std::string> { "apply" }));
        const auto& apply = std::get<AppServerClientMessage::ApplyRestore>(rig.received.back().message.value);
        EXPECT_EQ(apply.projectID, historyProjectID);
    }
    ClientRig offline;
    offline.startOffline();
    ASSERT_TRUE(offline.loaded());
    // No server will send a list or content here, so the state and its content subscription are
    // built by hand.
    offline.controller->statesByID.mutate([](auto& states) { states.emplace(historyProjectID, std::make_shared<AgentProjectState>()); });
    auto content = std::make_shared<Subscription<ProjectContentSubscription>>(ProjectContentSubscription { historyProjectID }, SubscriptionID());
    // Previewing, with the snapshot marked as received, is what let the apply through above. The
    // connection is then the one thing lacking, and the refusal can have no other cause.
    content->updateState([](auto& state) {
        state.restoreState = AppServerRestoreState::Previewing { GitCommit::ID("c1") };
        state.hasReceivedSnapshot = true;
    });
    offline.controller->projectList().state(historyProjectID)->projectContentSubscription.set(content);
    EXPECT_FALSE(awaitTask(offline.controller->versionHistory().applyRestore(historyProjectID))) << "no connection";
}

// Leaving the panel undoes whatever is running. The cancel has to reach the server before the
// unsubscribe, and each is sent only if there is something to end.
TEST(AgentProjectVersionHistoryIntegrationTests, ClosingCancelsARunningPreviewThenEndsTheTimelineAndForgetsThePick)
{
    const struct {
        const char* name;
        bool previewing;
        bool subscribed;
        std::vector<std::string> sent;
    } cases[] = {
        { "previewing", true, true, { "cancel", "unsubscribe" } },
        { "idle", false, true, { "unsubscribe" } },
        { "previewing without a timeline", true, false, { "cancel" } },
        { "idle without a timeline", false, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionRig rig;
        rig.setContent(c.previewing ? AppServerRestoreState(AppServerRestoreState::Previewing { GitCommit::ID("c1") }) : AppServerRestoreState {});
        if (c.subscribed)
            awaitTask(rig.controller->versionHistory().refreshRestoreTimeline(historyProjectID));
        // Gives the close a pick to forget. In the idle rows this sends a preview request, but the
        // content state stays as the rig set it, so no cancel is expected there.
        rig.controller->versionHistory().selectVersion(historyProjectID, GitCommit::ID("c1"));
        settle();
        // Taken after settling, so that a preview sent by the pick or the subscribe of the refresh
        // does not count as traffic of the close.
        const auto before = rig.received.size();
        rig.controller->versionHistory().endVersionHistory(historyProjectID);
        // Both are cleared at once, before the server has handled anything.
        EXPECT_FALSE(rig.projectState().restoreTimelineSubscription.value());
        EXPECT_FALSE(rig.projectState().versionHistorySelectedCommitID.value());
        settle();
        auto sent = rig.restoreTraffic(before);
        // Cuts each entry at its first space, so "unsubscribe" loses its identifier, which differs
        // with every run. "cancel" has no space and stays whole.
        for (auto& request : sent)
            request = request.substr(0, request.find(' '));
        EXPECT_EQ(sent, c.sent);
    }
    // For a project without a state, closing is a silent no-op.
    VersionRig rig;
    rig.controller->versionHistory().endVersionHistory(AgentProject::ID("unknown"));
    settle();
    EXPECT_TRUE(rig.restoreTraffic().empty());
}

} // namespace
} // namespace vorlix
