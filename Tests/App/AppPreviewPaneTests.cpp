// The app-preview pane offscreen: which content it chooses, the rules its slots and tabs share,
// the paused slot, the Mac panel over a real preview group, the tab picker and the question
// asked before a run while the agent works.
#include "App/Kit/BusyIndicator.h"
#include "App/Preview/AgentRunConfirmationModifier.h"
#include "App/Preview/AgentSimulatorContent.h"
#include "App/Preview/EmbeddedPreviewTabPicker.h"
#include "App/Preview/PausedSimulatorSlotView.h"
#include "App/Preview/PreviewSlotRules.h"
#include "App/Preview/VorlixSimulatorView.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "BuildPipeline/Preview/BezelPathText.h"
#include "SimulatorViews/SimulatorCanvas.h"

#include <gtest/gtest.h>


#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {
namespace app_preview_tests {
namespace {

using Content = VorlixSimulatorView::Content;
using Facts = VorlixSimulatorView::Facts;
using Kind = Facts::Kind;
using Family = Device::Family;

// The defaults give a running iPhone. The target family is optional so that a slot of no known
// family can be built, and the descriptor is left out; withDescriptor adds one.
PreviewSlotSnapshot slot(const char* id, RunStatus status = RunStatus::running(), std::optional<Family> target = Family::iphone)
{
    PreviewSlotSnapshot snapshot;
    snapshot.id = PreviewSlotID(id);
    snapshot.label = id;
    snapshot.status = std::move(status);
    snapshot.targetFamily = target;
    return snapshot;
}

// Works on its own copy and leaves targetFamily as it was, so a test can make the descriptor and
// the target disagree. For example, a slot aimed at iphone with the descriptor family "Watch" must
// count as a watch.
PreviewSlotSnapshot withDescriptor(PreviewSlotSnapshot snapshot, std::string family, std::optional<double> cornerRadius = std::nullopt)
{
    DeviceDescriptor descriptor;
    descriptor.id = snapshot.id.rawValue;
    descriptor.name = snapshot.label;
    descriptor.family = std::move(family);
    descriptor.screenCornerRadius = cornerRadius;
    snapshot.deviceDescriptor = std::move(descriptor);
    return snapshot;
}

// chooseContent depends on nothing but the facts passed in, so no pane is built. The rows also fix
// which fact wins when several apply: a new project shows nothing even when everything else is
// ready, and setup the server reports as incomplete comes before a project's files and platforms.
TEST(AppPreviewPaneContent, ChoosesByProjectSetupAndPlatforms)
{
    // Going by the uses in these tests, the first flag is the phone, the third the Mac and the
    // fourth the watch.
    const SupportedPlatforms phone(true, false, false, false);
    const SupportedPlatforms macOnly(false, false, true, false);
    const SupportedPlatforms none(false, false, false, false);
    struct Case {
        const char* name;
        Facts facts;
        Content expected;
    };
    // The arguments are mostly bare bools and easily swapped. The last three are setup complete,
    // group present and tab present.
    const auto facts = [](Kind kind, bool observed, bool serverIncomplete, std::optional<bool> projectFile, SupportedPlatforms platforms,
                           bool setupComplete, bool controller, bool tab) {
        return Facts { kind, observed, serverIncomplete, projectFile, platforms, setupComplete, controller, tab };
    };
    // Until an agent project is observed, the server's facts are ignored: that row reports
    // incomplete setup, no project file and a Mac-only project, yet gives localSlots. Once it is
    // observed, this machine's setup, group and tab no longer count, as the Mac-only and
    // watch-only rows show with all three false. A project file of nullopt means not known yet,
    // which is not the same as missing.
    const std::vector<Case> cases {
        { "a new project", facts(Kind::newProject, true, false, true, phone, true, true, true), Content::nothing },
        { "classic before setup", facts(Kind::classic, false, false, {}, phone, false, true, true), Content::setupForm },
        { "classic after setup, no tab", facts(Kind::classic, false, false, {}, phone, true, true, false), Content::nothing },
        { "classic after setup, no group", facts(Kind::classic, false, false, {}, phone, true, false, true), Content::nothing },
        { "classic after setup with a tab", facts(Kind::classic, false, false, {}, phone, true, true, true), Content::localSlots },
        { "agent not yet observed", facts(Kind::agent, false, true, false, macOnly, true, true, true), Content::localSlots },
        { "agent not yet observed, setup open", facts(Kind::agent, false, false, true, phone, false, true, true), Content::setupForm },
        { "remote host reports setup incomplete", facts(Kind::remote, true, true, true, phone, true, true, true),
            Content::setupRequiredOnHost },
        { "agent server reports setup incomplete", facts(Kind::agent, true, true, true, phone, true, true, true), Content::setupForm },
        { "file list not arrived", facts(Kind::agent, true, false, std::nullopt, phone, true, true, true), Content::agentSlots },
        { "no project file", facts(Kind::agent, true, false, false, phone, true, true, true), Content::noProjectFile },
        { "Mac-only project", facts(Kind::remote, true, false, true, macOnly, false, false, false), Content::macPanel },
        { "no platform at all", facts(Kind::agent, true, false, true, none, true, true, true), Content::previewNotAvailable },
        { "watch only", facts(Kind::agent, true, false, true, SupportedPlatforms(false, false, false, true), false, false, false),
            Content::agentSlots },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VorlixSimulatorView::chooseContent(c.facts), c.expected) << c.name;
}

TEST(PreviewSlotRules, ReadsTheFamilyFromTheDescriptorFirstAndLimitsOnlyWatches)
{
    struct Case {
        const char* name;
        PreviewSlotSnapshot slot;
        std::optional<Family> family;
        std::optional<int> width;
    };
    // A descriptor replaces the target entirely, even when its text names no family: "toaster" on
    // a watch target gives no family, and so no width limit either. Letter case is ignored.
    const std::vector<Case> cases {
        { "target only", slot("a", RunStatus::running(), Family::watch), Family::watch, 300 },
        { "no target", slot("a", RunStatus::running(), std::nullopt), std::nullopt, std::nullopt },
        { "capitals", withDescriptor(slot("a"), "IPHONE"), Family::iphone, std::nullopt },
        { "descriptor wins", withDescriptor(slot("a", RunStatus::running(), Family::iphone), "Watch"), Family::watch, 300 },
        { "unknown text", withDescriptor(slot("a", RunStatus::running(), Family::watch), "toaster"), std::nullopt, std::nullopt },
        { "ipad", withDescriptor(slot("a"), "ipad"), Family::ipad, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preview_slots::slotFamily(c.slot), c.family) << c.name;
        EXPECT_EQ(preview_slots::maximumWidth(c.slot), c.width) << c.name;
    }
    // With no slot at all there is no limit, rather than a limit of zero.
    EXPECT_EQ(preview_slots::maximumWidth(std::nullopt), std::nullopt);
}

TEST(PreviewSlotRules, AnErrorStatusBecomesTheSlotsError)
{
    EXPECT_FALSE(preview_slots::slotError(RunStatus::running()));
    // Being held back by the budget is a pause and not a failure, so it must not put an error on
    // the slot.
    EXPECT_FALSE(preview_slots::slotError(RunStatus::limitedByBudget()));
    const auto message = preview_slots::slotError(RunStatus::error("boom", RunStatus::ErrorKind::runtime));
    ASSERT_TRUE(message);
    // The plain text is wrapped in an exception, and overlayMessage has to get the same text out
    // again.
    EXPECT_EQ(SimulatorCanvas::overlayMessage(message), "boom");
    const SimulatorHostError host(SimulatorHostError::Case::simulatorContextUnavailable);
    // When the status carries a host error as well as a text, the host error wins and keeps its
    // type, so code further on can still tell its cause.
    const auto hosted = preview_slots::slotError(RunStatus::error("boom", RunStatus::ErrorKind::runtime, host));
    // An exception_ptr cannot be looked into directly, so it is rethrown to check both the type
    // and the value.
    try {
        std::rethrow_exception(hosted);
    } catch (const SimulatorHostError& error) {
        EXPECT_EQ(error, host);
    } catch (...) {
        ADD_FAILURE() << "a host error stays one";
    }
}

// A tab's running or paused state is tested first, then the sorting of a mixed list into two
// sections. Within a section, tabs are ordered by family, then by label, then by id.
TEST(PreviewSlotRules, SplitsTabsIntoRunningAndPausedInTabOrder)
{
    const auto tab = [](PreviewSlotSnapshot primary, std::optional<PreviewSlotSnapshot> companion = std::nullopt) {
        return EmbeddedPreviewTab { std::move(primary), std::move(companion) };
    };
    const auto limited = RunStatus::limitedByBudget();
    const std::vector<PreviewSlotID> none;
    // With nothing named runnable, a tab is paused only when every slot of it is limited.
    EXPECT_FALSE(preview_slots::isTabPaused(tab(slot("w", limited, Family::watch), slot("p")), none));
    EXPECT_TRUE(preview_slots::isTabPaused(tab(slot("w", limited, Family::watch), slot("p", limited)), none));
    EXPECT_FALSE(preview_slots::isTabPaused(tab(slot("p")), none));
    // With runnable slots named, one of them makes the whole tab run.
    EXPECT_FALSE(preview_slots::isTabPaused(tab(slot("w", limited, Family::watch), slot("p")), { PreviewSlotID("p") }));
    // This watch has the status running but is not among the runnable slots. Once such slots are
    // named, the list decides and the status does not.
    EXPECT_TRUE(preview_slots::isTabPaused(tab(slot("w", RunStatus::running(), Family::watch)), { PreviewSlotID("p") }));

    // These two labels tell number-aware sorting from plain text sorting, which would put "iPhone
    // 10" before "iPhone 9".
    auto phone10 = slot("b");
    phone10.label = "iPhone 10";
    auto phone9 = slot("c");
    phone9.label = "iPhone 9";
    // Two tabs with the same label fall back to their ids. They are passed in as z, then y, so the
    // expected y, z cannot come from keeping the input order.
    auto twinA = slot("z");
    twinA.label = "Same";
    auto twinB = slot("y");
    twinB.label = "Same";
    auto watch = slot("a", RunStatus::running(), Family::watch);
    watch.label = "Apple Watch";
    // Its label would sort first and its target says watch. It must still land between the phones
    // and the watch, since the descriptor's family decides.
    auto pad = withDescriptor(slot("d", RunStatus::running(), Family::watch), "IPAD");
    pad.label = "A pad";
    auto odd = withDescriptor(slot("e", limited), "toaster");
    auto pausedPhone = slot("f", limited);
    const auto sections = preview_slots::splitTabs(
        { tab(watch), tab(odd), tab(phone10), tab(twinA), tab(pad), tab(phone9), tab(twinB), tab(pausedPhone) }, none);
    std::vector<std::string> running;
    for (const auto& entry : sections.running)
        running.push_back(entry.id().rawValue);
    // The phones come first as "iPhone 9" (c), "iPhone 10" (b) and the two "Same" (y, z), then the
    // iPad (d), then the watch (a). "iPhone" before "Same" also shows that letter case does not
    // decide, since a capital S comes before a small i in a plain byte comparison.
    EXPECT_EQ(running, (std::vector<std::string> { "c", "b", "y", "z", "d", "a" }));
    ASSERT_EQ(sections.paused.size(), 2U);
    // By label alone "e" would come before "f". The family is compared first, and one that cannot
    // be read goes last.
    EXPECT_EQ(sections.paused[0].id().rawValue, "f") << "a phone before a family of no name";
    EXPECT_EQ(sections.paused[1].id().rawValue, "e");
}

// The ratio is width over height: the phone and the watch stand upright, with about 0.46 and 0.82,
// and the iPad lies on its side with about 1.33. The families any and unknown, and no family, have
// neither a radius nor a ratio, so a caller has to cope with both being absent.
TEST(PreviewSlotRules, PausedSymbolsAndFrameDefaultsFollowTheFamily)
{
    struct Case {
        std::optional<Family> family;
        const char* symbol;
        std::optional<double> radius;
        std::optional<double> ratio;
    };
    const std::vector<Case> cases {
        { Family::any, "ipad.landscape.and.iphone.slash", std::nullopt, std::nullopt },
        { Family::iphone, "iphone.slash", 0.13, 6.0 / 13.0 },
        { Family::ipad, "ipad.gen2.landscape.slash", 0.04, 4.0 / 3.0 },
        { Family::watch, "applewatch.slash", 0.22, 162.0 / 197.0 },
        { Family::unknown, "questionmark.square.dashed", std::nullopt, std::nullopt },
        { std::nullopt, "questionmark.square.dashed", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preview_slots::pausedSymbol(c.family), c.symbol);
        EXPECT_EQ(preview_slots::defaultCornerRadius(c.family), c.radius) << c.symbol;
        EXPECT_EQ(preview_slots::defaultAspectRatio(c.family), c.ratio) << c.symbol;
    }
}

TEST(PausedSimulatorSlot, ResumesOnceUntilTheSlotChanges)
{
    int runs = 0;
    PausedSimulatorSlotView view({ slot("p", RunStatus::limitedByBudget()), [&] { ++runs; } });
    EXPECT_EQ(view.resumeButton()->accessibleName(), "Resume");
    // The first click disables the button, and Qt ignores click() on a disabled button. The direct
    // call to resume() gets past the button, so the view itself must also refuse a second run.
    view.resumeButton()->click();
    view.resumeButton()->click();
    view.resume();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(view.isResuming());
    EXPECT_FALSE(view.resumeButton()->isEnabled());
    ASSERT_NE(view.findChild<QLabel*>(), nullptr);
    // The visible text is in a label placed inside the button, so it is looked up among the
    // button's children.
    EXPECT_TRUE(view.resumeButton()->findChildren<QLabel*>().front()->text() == QStringLiteral("Resuming…"));

    // Slots are compared by value. An equal snapshot, such as one sent again by the server, must
    // not re-enable the button while the first resume is still under way.
    view.setSlot(slot("p", RunStatus::limitedByBudget()));
    EXPECT_TRUE(view.isResuming()) << "the same snapshot is no change";
    // Any real change, here a new status, ends the resuming state, so the next resume() runs the
    // action a second time.
    view.setSlot(slot("p", RunStatus::preparingDevice()));
    EXPECT_FALSE(view.isResuming());
    EXPECT_TRUE(view.resumeButton()->isEnabled());
    view.resume();
    EXPECT_EQ(runs, 2);
}

TEST(PausedSimulatorSlot, TheLinkOpensAppPreviewSettingsAndOtherLinksGoOut)
{
    // The selection starts on another tab, so that finding appPreview below proves the link moved
    // it.
    SettingsNavigationState navigation(AppSettingsTab::account);
    int windows = 0;
    std::vector<QUrl> opened;
    // The third input opens the settings window and selects the tab, and the fourth receives links
    // that lead elsewhere. Counting both shows that each link goes to exactly one of them.
    PausedSimulatorSlotView view({ slot("p", RunStatus::limitedByBudget()), [] {}, OpenSettingsAction { [&] { ++windows; }, &navigation },
        [&](const QUrl& url) { opened.push_back(url); } });
    EXPECT_TRUE(view.notice()->text().contains("vorlix-internal://app-preview-settings")) << view.notice()->text().toStdString();
    EXPECT_TRUE(view.notice()->text().contains("App Preview Settings"));
    // The internal address is handled inside the app and must not reach the opener for outside
    // links, which would not know its scheme.
    view.openLink(PausedSimulatorSlotView::settingsURL());
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(navigation.selection(), AppSettingsTab::appPreview);
    EXPECT_TRUE(opened.empty());
    view.openLink(QUrl("https://example.com/help"));
    EXPECT_EQ(windows, 1);
    ASSERT_EQ(opened.size(), 1U);
}

TEST(PausedSimulatorSlot, DrawsTheFrameOfTheSlotsFamily)
{
    struct Case {
        const char* name;
        PreviewSlotSnapshot slot;
        std::optional<double> radius;
        std::optional<double> ratio;
        int maximumWidth;
    };
    // The descriptor gives both a radius and a ratio that differ from the iPhone defaults of 0.13
    // and 6/13. The frame is expected to take the 0.2 but keep 6/13, so the 0.9 has no effect.
    auto withRatio = withDescriptor(slot("a"), "iphone", 0.2);
    withRatio.deviceDescriptor->screenAspectRatio = 0.9;
    // QWIDGETSIZE_MAX is Qt's value for a widget without a maximum size, so here it means that no
    // limit was set.
    const std::vector<Case> cases {
        { "its own corner radius, never its own ratio", withRatio, 0.2, 6.0 / 13.0, QWIDGETSIZE_MAX },
        { "no corner radius: the family's", withDescriptor(slot("a"), "ipad"), 0.04, 4.0 / 3.0, QWIDGETSIZE_MAX },
        { "a watch", slot("a", RunStatus::limitedByBudget(), Family::watch), 0.22, 162.0 / 197.0, 300 },
        { "any", slot("a", RunStatus::limitedByBudget(), Family::any), std::nullopt, std::nullopt, QWIDGETSIZE_MAX },
    };
    for (const auto& c : cases) {
        PausedSimulatorSlotView view({ c.slot, [] {} });
        EXPECT_EQ(view.canvas()->configuration().cornerRadius, c.radius) << c.name;
        EXPECT_EQ(view.canvas()->configuration().aspectRatio, c.ratio) << c.name;
        EXPECT_EQ(view.canvas()->maximumWidth(), c.maximumWidth) << c.name;
        EXPECT_FALSE(view.canvas()->isShowingOverlay()) << c.name;
    }
}

// An agent project's state as a window observing it sees it, with the server's preview group.
std::shared_ptr<AgentProjectState> observedState(PreviewGroupSnapshot group)
{
    auto state = std::make_shared<AgentProjectState>();
    // A count above zero is what makes the pane treat the project as observed and read the
    // server's group.
    state->editorObservationCount.set(1);
    auto subscription
        = std::make_shared<Subscription<SimulatorSubscription>>(SimulatorSubscription { AgentProjectID("p1") }, SubscriptionID());
    // The snapshot is filled in before the subscription is handed to the state, so nobody who
    // reads the state sees a subscription still waiting for its first answer.
    subscription->updateState([&](auto& simulator) {
        simulator.hasReceivedSnapshot = true;
        simulator.previewGroup = std::make_shared<PreviewGroupState>(std::move(group));
    });
    state->simulatorSubscription.set(subscription);
    return state;
}

// An agent project's pane with no setup manager, which works because an observed project goes by
// the server. The environment is filled before the pane is built, and the pane is declared last so
// that it is destroyed before the project and environment it is bound to. Changes made afterwards
// show up after settle().
struct PaneRig {
    explicit PaneRig(SupportedPlatforms platforms, PreviewGroupSnapshot group = {})
    {
        environment->supportedPlatforms.set(platforms);
        environment->agentProjectState.set(observedState(std::move(group)));
        pane = std::make_unique<VorlixSimulatorView>(
            VorlixSimulatorView::Inputs { Binding<OpenProject>::of(project), {}, environment, {}, {}, {}, {} });
    }
    void settle() { QCoreApplication::processEvents(); }

    Observable<OpenProject> project { OpenProject::existing(ProjectReference(AgentProjectID("p1"))) };
    std::shared_ptr<ProjectWindowEnvironment> environment = std::make_shared<ProjectWindowEnvironment>();
    std::unique_ptr<VorlixSimulatorView> pane;
};

TEST(AppPreviewPane, TheMacPanelFollowsTheMacGroup)
{
    PaneRig rig(SupportedPlatforms(false, false, true, false));
    auto mac = std::make_shared<MacPreviewController>(nullptr, MacRunDestination {});
    int runs = 0;
    rig.environment->macPreviewController.set(mac);
    rig.environment->macRunAction.set(std::make_shared<const std::function<void()>>([&] { ++runs; }));
    rig.settle();
    ASSERT_EQ(rig.pane->content(), Content::macPanel);
    ASSERT_NE(rig.pane->macButton(), nullptr);
    // The progress indicator is hidden by its opacity and not by its visibility, so isVisible()
    // would not tell. Without an effect it counts as not shown.
    const auto progressShown = [&] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(rig.pane->macProgress()->graphicsEffect());
        return effect && effect->opacity() > 0;
    };
    struct Case {
        RunStatus status;
        const char* label;
        bool progress;
    };
    // The order matters: the last case is an error, which leaves the button at "Run", so the click
    // after the loop starts a run instead of stopping one. Progress shows while building, but no
    // longer once the app is running.
    for (const auto& c : { Case { RunStatus::idle(), "Run", false }, Case { RunStatus::building(), "Stop", true },
             Case { RunStatus::running(), "Stop", false }, Case { RunStatus::error("no", RunStatus::ErrorKind::build), "Run", false } }) {
        mac->emitEvent({ PreviewGroupEvent::StatusChanged { c.status } });
        rig.settle();
        EXPECT_EQ(rig.pane->macButton()->text(), c.label) << c.label;
        EXPECT_EQ(progressShown(), c.progress) << c.label;
    }
    rig.pane->macButton()->click();
    EXPECT_EQ(runs, 1) << "not building or running: the window's run";

    // Without a Mac group and run action the button is inert.
    rig.environment->macPreviewController.set(nullptr);
    // The controller and the run action are both taken away. The panel stays with its button
    // reading "Run", and the click must neither crash nor reach the old action, so the count stays
    // at 1.
    rig.environment->macRunAction.set(nullptr);
    rig.settle();
    EXPECT_EQ(rig.pane->macButton()->text(), "Run");
    rig.pane->macButton()->click();
    EXPECT_EQ(runs, 1);
}

TEST(AppPreviewPane, AgentSlotsStandSideBySideInTheTabsOrder)
{
    PreviewGroupSnapshot group;
    // The outline is drawn as a path and turned into the text form a descriptor carries, so the
    // canvas has to parse it back. The phone gets no descriptor and serves as the counterexample.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, 390, 844), 40, 40);
    auto watchSlot = withDescriptor(slot("watch", RunStatus::running(), Family::watch), "watch");
    watchSlot.deviceDescriptor->screenBezelPath = bezelPathText(outline);
    group.previewSlots = { slot("phone"), watchSlot };
    PaneRig rig(SupportedPlatforms(true, false, false, true), group);
    rig.settle();
    ASSERT_EQ(rig.pane->content(), Content::agentSlots);
    // Agent slots are shown even before a tab is chosen: a single content without a slot fills the
    // pane with an empty "Connecting…" frame.
    ASSERT_EQ(rig.pane->slotWidgets().size(), 1U) << "no tab: one slotless content";
    auto* empty = dynamic_cast<AgentSimulatorContent*>(rig.pane->slotWidgets().front().second);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->canvas()->configuration().loadingInfo->title, "Connecting…");

    // The tab names the watch first although the group lists the phone first. The widgets must
    // follow the tab.
    rig.environment->selectedEmbeddedPreviewTab.set(EmbeddedPreviewTab { group.previewSlots[1], group.previewSlots[0] });
    rig.settle();
    const auto& shown = rig.pane->slotWidgets();
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[0].first, PreviewSlotID("watch"));
    EXPECT_EQ(shown[1].first, PreviewSlotID("phone"));
    EXPECT_EQ(shown[0].second->maximumWidth(), 300);
    EXPECT_EQ(shown[1].second->maximumWidth(), QWIDGETSIZE_MAX);
    auto* phone = dynamic_cast<AgentSimulatorContent*>(shown[1].second);
    ASSERT_NE(phone, nullptr);
    // The phone's status is running, but there is neither a stream nor a hosted device to show, so
    // the frame keeps its loading text.
    EXPECT_EQ(phone->canvas()->configuration().loadingInfo->title, "Connecting…");
    EXPECT_FALSE(phone->canvas()->configuration().bezelPath) << "no descriptor";
    auto* watch = dynamic_cast<AgentSimulatorContent*>(shown[0].second);
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->canvas()->configuration().bezelPath) << "the descriptor's outline";
    EXPECT_FALSE(phone->canvas()->configuration().error);

    // A failure of the slot's simulator shows in this window's copy of the group, a cancelled one never.
    phone->onHostEvent()({ SimulatorHostEvent::Kind::error, SimulatorHostError(SimulatorHostError::Cause::cancelled) });
    rig.settle();
    EXPECT_FALSE(phone->canvas()->configuration().error);
    // The error goes from the callback into the group held by this window's subscription and comes
    // back to the canvas when events are processed. It arrives as an exception_ptr that still
    // holds a SimulatorHostError.
    phone->onHostEvent()({ SimulatorHostEvent::Kind::error, SimulatorHostError(SimulatorHostError::Cause::failedToBootSimulator) });
    rig.settle();
    const auto error = phone->canvas()->configuration().error;
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), SimulatorHostError);
}

TEST(EmbeddedPreviewTabPickerView, ListsRunningTabsThenAPausedSection)
{
    EmbeddedPreviewMenuActions actions;
    auto phone = slot("phone");
    phone.label = "iPhone";
    auto pad = slot("pad", RunStatus::limitedByBudget(), Family::ipad);
    pad.label = "iPad";
    // The paused iPad is first in the list of tabs but last in the picker, which shows that
    // entries are split into sections and not taken in the order given.
    actions.tabs = { EmbeddedPreviewTab { pad, std::nullopt }, EmbeddedPreviewTab { phone, std::nullopt } };
    actions.runnableSlotIDs = { PreviewSlotID("phone") };
    // The actions have no selectTab yet. Nothing could act on a choice, so the picker is disabled
    // even though it has tabs.
    EmbeddedPreviewTabPicker disabled(actions);
    EXPECT_FALSE(disabled.isEnabled()) << "no way to choose";

    // An empty optional records that selectTab was called with no tab, which is not the same as
    // not being called.
    std::vector<std::optional<std::string>> chosen;
    actions.selectTab
        = [&](std::optional<EmbeddedPreviewTab> tab) { chosen.push_back(tab ? std::optional(tab->id().rawValue) : std::nullopt); };
    actions.selectedTab = actions.tabs[1];
    EmbeddedPreviewTabPicker picker(actions);
    EXPECT_TRUE(picker.isEnabled());
    QStringList entries;
    // The section's heading is a separator with a text. Brackets set it apart from the real
    // entries in the comparison.
    for (QAction* action : picker.entries()->actions())
        entries << (action->isSeparator() ? QStringLiteral("[") + action->text() + QStringLiteral("]") : action->text());
    EXPECT_EQ(entries, (QStringList { "iPhone", "[Paused]", "iPad" }));
    // The action's data carries the name of the paused symbol for the tab's family.
    EXPECT_EQ(picker.entries()->actions().back()->data().toString(), "ipad.gen2.landscape.slash");
    EXPECT_TRUE(picker.entries()->actions().front()->isChecked());
    // A paused tab can still be chosen. The id "gone" matches no tab and is passed on as no tab,
    // just like the explicit nullopt after it, which gives the three recorded values.
    picker.entries()->actions().back()->trigger();
    picker.choose(PreviewSlotID("gone"));
    picker.choose(std::nullopt);
    EXPECT_EQ(chosen, (std::vector<std::optional<std::string>> { "pad", std::nullopt, std::nullopt }));

    EmbeddedPreviewTabPicker empty(EmbeddedPreviewMenuActions {});
    EXPECT_TRUE(empty.entries()->actions().isEmpty());
    EXPECT_TRUE(empty.isHidden());
}

// The window's side of the question: the parked run and whether it is asked, as it keeps them.
struct ConfirmationRig {
    // The first value told sets a starting point and triggers nothing. With true told here, a
    // later false counts as the agent stopping.
    ConfirmationRig() { modifier.setAgentSending(true); }

    AgentRunConfirmationModifier::RunAction run(const char* name)
    {
        // The action notes its name when it is run, so the list shows both which runs happened and
        // in what order.
        return std::make_shared<const std::function<void()>>([this, name] { ran.push_back(name); });
    }
    // The flag, the alert and the parked run have to agree. Any one of them missing means that no
    // question is open.
    bool isAsking() const { return showing.value() && modifier.alert() && pending.value(); }
    QPushButton* button(const char* text) const
    {
        for (auto* button : modifier.alert()->findChildren<QPushButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // The modifier is declared after the host and both observables because it is built on them,
    // and so it is also destroyed before them.
    QWidget host;
    Observable<AgentRunConfirmationModifier::RunAction> pending;
    Observable<bool> showing { false };
    AgentRunConfirmationModifier modifier { &host, Binding<AgentRunConfirmationModifier::RunAction>::of(pending),
        Binding<bool>::of(showing) };
    std::vector<std::string> ran;
};

// Each block has a rig of its own, so no parked run or open alert carries over. The blocks cover
// running anyway, cancelling, waiting for the agent to stop, and a run that needs no question.
TEST(AgentRunConfirmation, AsksWhileTheAgentWorksAndRunsWhenItStops)
{
    {
        ConfirmationRig rig;
        // The first argument says whether the run has to wait for the agent. The question opens
        // here because the rig has already said that the agent is sending.
        rig.modifier.requestRun(true, rig.run("mac"));
        ASSERT_TRUE(rig.isAsking());
        EXPECT_EQ(rig.modifier.alert()->text(), "Vorlix Agent is still working");
        EXPECT_EQ(rig.modifier.alert()->informativeText(), "Are you sure you want to run your app?");
        rig.button("Run")->click();
        EXPECT_EQ(rig.ran, (std::vector<std::string> { "mac" })) << "run anyway, the agent still working";
        EXPECT_FALSE(rig.showing.value());
        EXPECT_FALSE(rig.pending.value());
        // The run was taken out of pending when it was confirmed, so the agent stopping afterwards
        // finds nothing to run a second time.
        rig.modifier.setAgentSending(false);
        EXPECT_EQ(rig.ran.size(), 1U);
    }
    {
        ConfirmationRig rig;
        rig.modifier.requestRun(true, rig.run("mac"));
        rig.button("Cancel")->click();
        // Cancel has to clear the parked run as well as close the question, or the agent stopping
        // here would still start it.
        rig.modifier.setAgentSending(false);
        EXPECT_TRUE(rig.ran.empty()) << "cancelled, then the agent finished";
        EXPECT_FALSE(rig.showing.value());
    }
    {
        ConfirmationRig rig;
        rig.modifier.requestRun(true, rig.run("first"));
        // There is room for one parked run, so the second request replaces the first and the
        // question stays open for it.
        rig.modifier.requestRun(true, rig.run("later"));
        rig.modifier.setAgentSending(true);
        EXPECT_TRUE(rig.ran.empty()) << "still working is no change";
        // The change from true to false is what starts the parked run, without anyone pressing a
        // button.
        rig.modifier.setAgentSending(false);
        EXPECT_EQ(rig.ran, (std::vector<std::string> { "later" })) << "only the later request, once";
        EXPECT_FALSE(rig.showing.value());
        EXPECT_FALSE(rig.pending.value());
        // The alert goes away while events are processed, so the pointer is checked after one
        // pass.
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.modifier.alert(), nullptr) << "the question closed";
        // A second full turn of working and stopping shows that the parked run was used up by the
        // first.
        rig.modifier.setAgentSending(true);
        rig.modifier.setAgentSending(false);
        EXPECT_EQ(rig.ran.size(), 1U);
    }
    {
        ConfirmationRig rig;
        // With false the run starts at once and nothing is parked or asked, even though the agent
        // is sending.
        rig.modifier.requestRun(false, rig.run("classic"));
        EXPECT_EQ(rig.ran, (std::vector<std::string> { "classic" })) << "remote and classic run at once";
        EXPECT_FALSE(rig.showing.value());
        EXPECT_EQ(rig.modifier.alert(), nullptr);
    }
}

TEST(AgentRunConfirmation, TheFirstValueToldIsNoChange)
{
    QWidget host;
    Observable<AgentRunConfirmationModifier::RunAction> pending;
    Observable<bool> showing { false };
    // The modifier is built by hand because ConfirmationRig tells it a first value in its
    // constructor, and that first value is what this test is about.
    AgentRunConfirmationModifier modifier(&host, Binding<AgentRunConfirmationModifier::RunAction>::of(pending), Binding<bool>::of(showing));
    int runs = 0;
    // The run is parked directly, without requestRun, so that there is something a mistaken change
    // could start.
    pending.set(std::make_shared<const std::function<void()>>([&] { ++runs; }));
    // No value came before this false, so it is no step from working to stopped: the run stays
    // parked and the count stays at 0.
    modifier.setAgentSending(false);
    EXPECT_EQ(runs, 0) << "idle when the window opened";
    EXPECT_TRUE(pending.value());
}

} // namespace
} // namespace app_preview_tests
} // namespace vorlix
