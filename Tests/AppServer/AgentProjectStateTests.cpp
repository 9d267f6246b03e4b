/*
 * Feeds project states by hand and checks the answers they derive. A test sets observable fields
 * or stores an in-memory subscription in the state, passes server messages to that subscription
 * with receive, and then reads the state's getters, which weigh live content against saved and
 * listed values. State and test share the subscription, so a message counts whether it arrives
 * before or after the subscription is stored. The last tests need no state: they check error
 * texts, the path filter and the slot order directly.
 */
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "BuildPipeline/Preview/BezelPathText.h"

#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vorlix {
namespace {

using ContentMessage = SubscriptionTraits<ProjectContentSubscription>::ServerMessage;

// Shared ownership lets a test keep feeding the subscription after the state has taken it. Until
// receive or updateState is called it stays in its initial state, which is how the tests express
// waiting for a snapshot.
template<class R>
std::shared_ptr<Subscription<R>> subscriptionTo(R resource)
{
    return std::make_shared<Subscription<R>>(std::move(resource), SubscriptionID());
}

AppServerFileEntry entry(const char* path, bool isDirectory)
{
    AppServerFileEntry file;
    file.path = ProjectFilePath(path);
    file.isDirectory = isDirectory;
    return file;
}

// Leaving platforms out produces a snapshot that says nothing about them, which is different from
// one that lists none: the state then keeps looking elsewhere for an answer.
ContentMessage contentSnapshot(std::vector<AppServerFileEntry> files, std::optional<SupportedPlatforms> platforms = std::nullopt)
{
    ProjectContentSnapshot snapshot;
    snapshot.fileTree = std::move(files);
    snapshot.supportedPlatforms = platforms;
    return ContentMessage(ContentMessage::SnapshotMessage { std::move(snapshot) });
}

// Counts the notifications of one observed field.
struct Notified {
    int count = 0;
    // The callback captures this, so a Notified must stay where it was built: a copy or move would
    // leave the callback counting on the old object. Being declared after count, it is set up once
    // the counter is zero and destroyed before the counter goes.
    ObservableSubscription subscription;
    template<class Field>
    explicit Notified(const Field& field) : subscription(field.changes().observe([this](std::uint64_t) { ++count; }))
    { }
};

const AgentProject::ID p1("p1");

TEST(AgentProjectStateTests, ContentFallsBackToTheSavedStateUntilTheNewSubscriptionHasItsSnapshot)
{
    AgentProjectState state;
    auto saved = SubscriptionTraits<ProjectContentSubscription>::initialState();
    // Makes the saved state look like one that was fully loaded before the subscription was
    // replaced.
    saved.hasReceivedSnapshot = true;
    saved.fileEntries = { entry("App.xcodeproj", true) };
    state.previousProjectContentState.set(saved);
    // A saved state alone shows nothing: there is no subscription to wait for.
    EXPECT_FALSE(state.projectContentState());
    // The answer is an optional bool, so this checks that it is unknown, not that it is false. The
    // checks below compare with std::optional(true) and std::optional(false) to keep the three
    // outcomes apart.
    EXPECT_FALSE(state.hasProjectFile());

    auto live = subscriptionTo(ProjectContentSubscription { p1 });
    state.projectContentSubscription.set(live);
    ASSERT_TRUE(state.projectContentState());
    EXPECT_EQ(state.projectContentState()->fileEntries, saved.fileEntries);
    EXPECT_EQ(state.hasProjectFile(), std::optional(true));

    live->receive(contentSnapshot({ entry("README.md", false) }));
    ASSERT_TRUE(state.projectContentState());
    // The snapshot replaces the saved entries instead of being merged with them. App.xcodeproj is
    // gone, so the project file answer turns from true to false.
    EXPECT_EQ(state.projectContentState()->fileEntries, std::vector { entry("README.md", false) });
    EXPECT_EQ(state.hasProjectFile(), std::optional(false));
    // The saved state is not cleared when live content arrives; it is merely no longer read.
    EXPECT_TRUE(state.previousProjectContentState.value());

    // Without a saved state the empty live state shows, and whether there is a project is unknown.
    AgentProjectState fresh;
    fresh.projectContentSubscription.set(subscriptionTo(ProjectContentSubscription { p1 }));
    ASSERT_TRUE(fresh.projectContentState());
    // A content state being present does not mean it is loaded, so a reader has to look at this
    // flag before taking an empty file list as an empty project.
    EXPECT_FALSE(fresh.projectContentState()->hasReceivedSnapshot);
    EXPECT_FALSE(fresh.hasProjectFile());
}

TEST(AgentProjectStateTests, AWaitingTranscriptShowsTheSavedMessagesWithTheLiveConversationChoice)
{
    AgentProjectState state;
    auto saved = SubscriptionTraits<TranscriptSubscription>::initialState();
    saved.hasReceivedSnapshot = true;
    saved.activeConversationID = Conversation::ID("old");
    saved.agentError = "saved error";
    state.previousTranscriptState.set(saved);
    auto live = subscriptionTo(TranscriptSubscription { p1 });
    // Only the choice is written and hasReceivedSnapshot is left alone, so the transcript goes on
    // waiting.
    live->updateState([](auto& s) {
        s.pendingActiveConversationID = Conversation::ID("chosen");
        s.hasPendingActiveConversationIDClear = true;
    });
    state.transcriptSubscription.set(live);

    // The result is a blend: the active conversation "old" comes from the saved state, the pending
    // choice and its clear flag from the live one. A choice made while the transcript loads is
    // therefore not hidden by the older state.
    const auto shown = state.transcriptState();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->activeConversationID, Conversation::ID("old"));
    EXPECT_EQ(shown->pendingActiveConversationID, Conversation::ID("chosen"));
    EXPECT_TRUE(shown->hasPendingActiveConversationIDClear);
    // The errors come from the live subscription only.
    state.transportError.set("The request could not be delivered.");
    // "saved error" is not reported, although the transcript shown at this point is built from the
    // saved state that holds it.
    EXPECT_EQ(state.currentError(), std::optional<std::string>("The request could not be delivered."));
    // The agent's error wins over the transport error, which is still set, and it does so even
    // before the first snapshot.
    live->updateState([](auto& s) { s.agentError = "agent failed"; });
    EXPECT_EQ(state.currentError(), std::optional<std::string>("agent failed"));
}

TEST(AgentProjectStateTests, HasAProjectFileOnlyForTopLevelProjectsWorkspacesAndDescriptions)
{
    struct Case {
        const char* name;
        AppServerFileEntry file;
        bool expected;
    };
    // Place, name and kind all have to fit. The entry must lie at the top level, .xcodeproj and
    // .xcworkspace must be folders, and Project.json must be a file. Each failing case breaks one
    // of these, except the last, whose name simply does not match.
    const std::vector<Case> cases {
        { "project folder", entry("App.xcodeproj", true), true },
        { "workspace folder", entry("App.xcworkspace", true), true },
        { "description file", entry("Project.json", false), true },
        { "description in a sub-folder", entry("Sources/Project.json", false), false },
        { "project folder in a sub-folder", entry("Sources/App.xcodeproj", true), false },
        { "file named like a project", entry("App.xcodeproj", false), false },
        { "folder named like the description", entry("Project.json", true), false },
        { "other file", entry("main.swift", false), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentProjectState state;
        auto live = subscriptionTo(ProjectContentSubscription { p1 });
        // The message is received before the state gets the subscription, which works because the
        // getter reads the subscription's current state when asked. "Sources" is listed too, so
        // that the sub-folder cases have their parent folder.
        live->receive(contentSnapshot({ entry("Sources", true), c.file }));
        state.projectContentSubscription.set(live);
        EXPECT_EQ(state.hasProjectFile(), std::optional(c.expected));
    }
}

TEST(AgentProjectStateTests, PlatformsComeFromTheContentThenTheListAndOtherwiseAreIPhoneAlone)
{
    AgentProjectState state;
    EXPECT_EQ(state.supportedPlatforms(), SupportedPlatforms(true, false, false, false));
    state.listSupportedPlatforms.set(SupportedPlatforms(false, false, true, false));
    EXPECT_EQ(state.supportedPlatforms(), SupportedPlatforms(false, false, true, false));
    auto live = subscriptionTo(ProjectContentSubscription { p1 });
    state.projectContentSubscription.set(live);
    // A content state without platforms leaves the listed ones.
    EXPECT_EQ(state.supportedPlatforms(), SupportedPlatforms(false, false, true, false));
    live->receive(contentSnapshot({}, SupportedPlatforms(true, true, false, false)));
    // The content's platforms replace the listed ones and are not added to them: the third flag,
    // set in the list, is off again.
    EXPECT_EQ(state.supportedPlatforms(), SupportedPlatforms(true, true, false, false));
}

TEST(AgentProjectStateTests, ThePreviewGroupIsShownOnlyOnceTheSimulatorIsSetUpAndHasItsSnapshot)
{
    using SimulatorMessage = SubscriptionTraits<SimulatorSubscription>::ServerMessage;
    AgentProjectState state;
    auto live = subscriptionTo(SimulatorSubscription { p1 });
    state.simulatorSubscription.set(live);
    EXPECT_FALSE(state.readyPreviewGroup());

    PreviewGroupSnapshot group;
    group.buildOutput = "Compiling";
    live->receive(SimulatorMessage(SimulatorSnapshotState(SimulatorSnapshotState::Ready { group })));
    ASSERT_TRUE(state.readyPreviewGroup());
    EXPECT_EQ(*state.readyPreviewGroup(), group);

    live->receive(SimulatorMessage(SimulatorSnapshotState(SimulatorSnapshotState::SetupIncomplete {})));
    EXPECT_TRUE(state.isSimulatorSetupIncomplete());
    // The earlier Ready group is not kept as a fallback once set-up is reported incomplete.
    EXPECT_FALSE(state.readyPreviewGroup());
    // The slot reads answer as for a slot the group does not have.
    EXPECT_EQ(state.deviceOrientation(PreviewSlotID("s1")), DeviceOrientation::portrait);
    EXPECT_FALSE(state.isSlotLimited(PreviewSlotID("s1")));
}

TEST(AgentProjectStateTests, TheSlotReadsAnswerFromTheReadyGroup)
{
    using SimulatorMessage = SubscriptionTraits<SimulatorSubscription>::ServerMessage;
    PreviewSlotSnapshot running;
    running.id = PreviewSlotID("running");
    running.status = RunStatus::running();
    running.deviceOrientation = DeviceOrientation::landscapeLeft;
    DeviceDescriptor descriptor;
    descriptor.id = "d1";
    descriptor.family = "iPhone";
    descriptor.screenCornerRadius = 0.12;
    descriptor.screenAspectRatio = 0.46;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, 390, 844), 40, 40);
    // The descriptor carries the outline as text, so the path is written out here and parsed again
    // by the getter.
    descriptor.screenBezelPath = bezelPathText(outline);
    running.deviceDescriptor = descriptor;
    PreviewSlotSnapshot held;
    held.id = PreviewSlotID("held");
    held.status = RunStatus::limitedByBudget();
    PreviewSlotSnapshot failed;
    failed.id = PreviewSlotID("failed");
    failed.status = RunStatus::error("The app crashed.", RunStatus::ErrorKind::runtime);
    // Its status stays at the default, so a limited answer for this slot can only come from the
    // group's fields below.
    PreviewSlotSnapshot waiting;
    waiting.id = PreviewSlotID("waiting");
    PreviewGroupSnapshot group;
    group.previewSlots = { running, held, failed, waiting };
    // "waiting" is left out on purpose. Together with the reached limit that makes it limited,
    // while "held" is listed here and limited by its own status alone.
    group.runnableSlotIDs = { running.id, held.id, failed.id };
    group.isPreviewLimitReached = true;

    AgentProjectState state;
    auto live = subscriptionTo(SimulatorSubscription { p1 });
    state.simulatorSubscription.set(live);
    live->receive(SimulatorMessage(SimulatorSnapshotState(SimulatorSnapshotState::Ready { group })));

    struct Case {
        const char* slot;
        bool limited;
        std::optional<std::string> error;
        DeviceOrientation orientation;
        std::optional<double> cornerRadius;
    };
    // "unknown" is not runnable either and the limit is reached, yet it is not limited: the
    // group's limit applies only to slots the group has. A slot without a descriptor has no corner
    // radius, and one without an orientation of its own reads as portrait.
    const Case cases[] = {
        { "running", false, std::nullopt, DeviceOrientation::landscapeLeft, 0.12 },
        // Held back by its own status, though the group counts it runnable.
        { "held", true, std::nullopt, DeviceOrientation::portrait, std::nullopt },
        { "failed", false, "The app crashed.", DeviceOrientation::portrait, std::nullopt },
        // Not runnable while the group's limit is reached.
        { "waiting", true, std::nullopt, DeviceOrientation::portrait, std::nullopt },
        { "unknown", false, std::nullopt, DeviceOrientation::portrait, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        const PreviewSlotID id(c.slot);
        EXPECT_EQ(state.isSlotLimited(id), c.limited);
        EXPECT_EQ(state.slotErrorMessage(id), c.error);
        EXPECT_EQ(state.deviceOrientation(id), c.orientation);
        EXPECT_EQ(state.screenCornerRadius(id), c.cornerRadius);
    }
    EXPECT_EQ(state.screenAspectRatio(running.id), 0.46);
    ASSERT_TRUE(state.screenBezelPath(running.id));
    // Writing the parsed path out again must give the stored text, which avoids comparing two
    // painter paths point by point.
    EXPECT_EQ(bezelPathText(*state.screenBezelPath(running.id)), *descriptor.screenBezelPath);
    EXPECT_FALSE(state.screenBezelPath(held.id)) << "no descriptor";
    EXPECT_FALSE(state.slotSnapshot(std::nullopt));

    // Once set-up is reported incomplete nothing of the group is read.
    live->receive(SimulatorMessage(SimulatorSnapshotState(SimulatorSnapshotState::SetupIncomplete {})));
    // The same slot was limited a moment ago. The answer changes because the group can no longer
    // be read, not because the limit was lifted.
    EXPECT_FALSE(state.isSlotLimited(PreviewSlotID("waiting")));
    EXPECT_EQ(state.deviceOrientation(running.id), DeviceOrientation::portrait);
    EXPECT_FALSE(state.slotErrorMessage(failed.id));
}

TEST(AgentProjectStateTests, ASlotsHostErrorChangesOnlyTheMirroredGroupUntilTheServerSpeaksAgain)
{
    using SimulatorMessage = SubscriptionTraits<SimulatorSubscription>::ServerMessage;
    PreviewSlotSnapshot phone;
    phone.id = PreviewSlotID("phone");
    phone.status = RunStatus::running();
    PreviewGroupSnapshot group;
    group.previewSlots = { phone };
    AgentProjectState state;
    auto live = subscriptionTo(SimulatorSubscription { p1 });
    state.simulatorSubscription.set(live);
    const SimulatorHostError failure(SimulatorHostError::Cause::failedToBootSimulator);

    // Before any snapshot there is no group to change.
    state.applyLocalHostError(phone.id, failure);
    live->receive(SimulatorMessage(SimulatorSnapshotState(SimulatorSnapshotState::Ready { group })));
    EXPECT_EQ(state.slotSnapshot(phone.id)->status, RunStatus::running());

    state.applyLocalHostError(phone.id, SimulatorHostError(SimulatorHostError::Cause::cancelled));
    state.applyLocalHostError(PreviewSlotID("watch"), failure);
    EXPECT_EQ(*state.readyPreviewGroup(), group) << "a cancelled error and one of a slot the group lacks change nothing";

    state.applyLocalHostError(phone.id, failure);
    // The status carries the failure itself besides its text, so the cause stays available to code
    // that needs more than the message.
    EXPECT_EQ(state.slotSnapshot(phone.id)->status, RunStatus::error(failure.displayDescription(), RunStatus::ErrorKind::runtime, failure));
    EXPECT_EQ(state.slotErrorMessage(phone.id), failure.displayDescription());

    // The server's next snapshot is the truth again.
    live->receive(SimulatorMessage(SimulatorSnapshotState(SimulatorSnapshotState::Ready { group })));
    EXPECT_EQ(state.slotSnapshot(phone.id)->status, RunStatus::running());
}

TEST(AgentProjectStateTests, WritesNotifyOnARealChangeExceptForFieldsWithoutEquality)
{
    AgentProjectState state;
    // The observers are attached before the first write. Attaching does not itself count as a
    // notification, or the totals below would be one higher.
    Notified selected(state.selectedPaths);
    Notified conversations(state.listConversations);
    Notified count(state.editorObservationCount);
    Notified requested(state.pendingRemoteStreamRequestsBySlotID);

    state.selectedPaths.set({ ProjectFilePath("a.swift") });
    state.selectedPaths.set({ ProjectFilePath("a.swift") });
    // Setting an empty list twice notifies twice, because without equality the field cannot tell
    // that nothing changed. Observers of such a field have to cope with repeats.
    state.listConversations.set({});
    state.listConversations.set({});
    state.editorObservationCount.set(2);
    state.editorObservationCount.set(2);
    state.pendingRemoteStreamRequestsBySlotID.set({ PreviewSlotID("s") });
    // A mutate that does nothing still notifies here, which brings the total for this field to
    // two.
    state.pendingRemoteStreamRequestsBySlotID.mutate([](auto&) { });

    EXPECT_EQ(selected.count, 1);
    EXPECT_EQ(conversations.count, 2);
    EXPECT_EQ(count.count, 1);
    EXPECT_EQ(requested.count, 2);
    EXPECT_TRUE(state.isObservedByEditor());
    // A pending stream request is enough for a slot to be tracked; no simulator subscription
    // exists in this test.
    EXPECT_EQ(state.trackedSlotIDs(), std::set { PreviewSlotID("s") });
}

TEST(AgentProjectStateTests, AnOpenFileShowsItsLocalEditThenTheServersTextThenNothing)
{
    auto live = subscriptionTo(FileTextSubscription { p1, ProjectFilePath("a.txt") });
    FileContent file(ProjectFilePath("a.txt"), live);
    EXPECT_EQ(file.text(), "");
    live->receive({ "server text" });
    EXPECT_EQ(file.text(), "server text");
    // The local edit covers the server's text without changing it, so what the user types is not
    // hidden by text received earlier.
    file.localText.set("typed");
    EXPECT_EQ(file.text(), "typed");
    // Without a subscription or a local edit the text is empty, so a reader needs no separate
    // check for a missing subscription.
    FileContent closed(ProjectFilePath("b.txt"));
    EXPECT_EQ(closed.text(), "");
}

TEST(AgentProjectControllerTests, ErrorsReadAsTheUserSeesThem)
{
    using RequestError = AgentProjectController::RequestError;
    using SiblingCloneError = AgentProjectController::SiblingCloneError;
    EXPECT_EQ(RequestError::notConnected().displayDescription(), "Not connected to the project host.");
    // The server's message is passed on exactly as received, with its leading blanks and line
    // break. Anyone who shows it in a single line has to trim it there.
    EXPECT_EQ(RequestError::serverError("  GitHub said no.\n").displayDescription(), "  GitHub said no.\n");
    EXPECT_EQ(SiblingCloneError::invalidSlug("").displayDescription(), "Couldn't form a clone URL for repository \"\".");
    EXPECT_EQ(SiblingCloneError::invalidSlug("a b").displayDescription(), "Couldn't form a clone URL for repository \"a b\".");
    EXPECT_EQ(SiblingCloneError::notImported().displayDescription(), "This project isn't backed by a GitHub repository.");
}

TEST(AgentProjectControllerTests, ThePathFilterKeepsFilesAndAbsentPaths)
{
    const std::vector<ProjectFileNode> tree {
        ProjectFileNode::directory(ProjectFilePath("Sources"),
            { ProjectFileNode::file(ProjectFilePath("Sources/App.swift")), ProjectFileNode::directory(ProjectFilePath("Sources/Views"), {}) }),
        ProjectFileNode::file(ProjectFilePath("README.md")),
    };
    // Holds a top-level folder, an empty nested folder, a file and a path the tree does not
    // contain. Both folders are dropped, so the filter looks below the top level. "gone.txt" stays
    // because only paths known to be folders are removed.
    const std::set<ProjectFilePath> selection { ProjectFilePath("Sources"), ProjectFilePath("Sources/Views"), ProjectFilePath("Sources/App.swift"),
        ProjectFilePath("gone.txt") };
    EXPECT_EQ(ProjectFileEditing::filesOnly(selection, tree), (std::set { ProjectFilePath("Sources/App.swift"), ProjectFilePath("gone.txt") }));
}

TEST(AgentProjectControllerTests, SlotsSortByTextNotByNumber)
{
    // "slot-10" comes before "slot-2" because "1" sorts before "2". By raw bytes the decomposed
    // name would come right after "b", as it starts with a plain "e"; here both accented names
    // follow the slots, and the extra "x" puts the longer one last. That x can follow \x81
    // directly since it is no hex digit; a letter from a to f would be read as part of the escape.
    const auto ordered = ProjectSimulatorSignaling::orderedSlotIDs({ PreviewSlotID("slot-2"), PreviewSlotID("slot-10"), PreviewSlotID("b"),
        PreviewSlotID("\xC3\xA9"), PreviewSlotID("e\xCC\x81x") });
    // "é" composed and "e"+combining accent (then "x") compare as one character.
    EXPECT_EQ(ordered, (std::vector { PreviewSlotID("b"), PreviewSlotID("slot-10"), PreviewSlotID("slot-2"), PreviewSlotID("\xC3\xA9"),
                           PreviewSlotID("e\xCC\x81x") }));
}

} // namespace
} // namespace vorlix
