// The console: its text rules, its sources over real preview-group controllers, and the panel
// with its bars driven offscreen by what those controllers report.
#include "App/Console/ConsoleLogText.h"
#include "App/Console/ConsolePanel.h"
#include "App/Console/ConsolePanelBar.h"
#include "App/Console/ConsolePanelBottomBar.h"
#include "App/Console/ConsolePanelContentView.h"
#include "App/Kit/FocusedValues.h"
#include "App/State/ProjectWindowEnvironment.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "UIShared/Controls/ResizablePanel.h"
#include "UIShared/Theme/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {
namespace {

using Kind = console_text::Highlight::Kind;

// Despite the name, position alone does not decide: an error keyword wins over a warning that
// stands before it. In "warning: first, then error: second" the mark is at 21 with length 6, not
// at 0 with length 8. Between two errors the earlier one is taken.
TEST(ConsoleText, MarksOnlyTheFirstLowerCaseKeywordOfALine)
{
    // A highlight is a start, a length and a kind, counted from the beginning of the line, with
    // the colon inside the length: "error:" is 6 and "warning:" is 8. No value means the line gets
    // no mark.
    struct Case {
        const char* line;
        std::optional<console_text::Highlight> expected;
    };
    const std::vector<Case> cases {
        { "main.swift:3: error: boom", console_text::Highlight { 14, 6, Kind::error } },
        { "Error: capitalised is left alone", std::nullopt },
        { "warning: first, then error: second", console_text::Highlight { 21, 6, Kind::error } },
        { "error: one error: two", console_text::Highlight { 0, 6, Kind::error } },
        { "a warning: here", console_text::Highlight { 2, 8, Kind::warning } },
        { "WARNING: no", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(console_text::highlight(QString::fromUtf8(c.line)), c.expected) << c.line;
}

TEST(ConsoleText, FiltersWholeLinesIgnoringCase)
{
    // Splitting at each newline gives "error: one", "", "Warning two", "plain three" and the ""
    // after the final newline, hence five pieces.
    const QStringList lines = console_text::lines(QStringLiteral("error: one\n\nWarning two\nplain three\n"));
    ASSERT_EQ(lines.size(), 5); // empty pieces kept, the last one too
    struct Case {
        const char* filter;
        QStringList expected;
    };
    // The empty filter hands back the list untouched, blank lines included, while any other filter
    // keeps the lines that contain it. A single space therefore drops the two blank lines and
    // keeps the three that have a space in them.
    const std::vector<Case> cases {
        { "", lines },
        { "ERROR", { QStringLiteral("error: one") } },
        { "w", { QStringLiteral("Warning two") } },
        { " ", { QStringLiteral("error: one"), QStringLiteral("Warning two"), QStringLiteral("plain three") } },
        { "absent", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(console_text::filtered(lines, QString::fromUtf8(c.filter)), c.expected) << '"' << c.filter << '"';
}

TEST(ConsoleText, CutsOnlyLinesLongerThanTheLimit)
{
    // A line exactly at the limit passes through unchanged. Two characters more and both are
    // replaced by one ellipsis, so a cut line is one character longer than the limit.
    const QString limit(console_text::shownLineLimit, QLatin1Char('a'));
    EXPECT_EQ(console_text::shownLine(limit), limit);
    const QString longer = limit + QStringLiteral("bc");
    EXPECT_EQ(console_text::shownLine(longer), limit + QChar(0x2026));
    // A character outside the basic plane at the cut is dropped whole, not halved.
    const QString astral = QString(console_text::shownLineLimit - 1, QLatin1Char('a')) + QString::fromUtf8("😀") + QStringLiteral("z");
    // The emoji takes two UTF-16 units, at indexes limit - 1 and limit, so a plain cut at the
    // limit would keep the first half of the pair. The cut moves back by one unit, leaving limit -
    // 1 letters and the ellipsis.
    EXPECT_EQ(console_text::shownLine(astral), QString(console_text::shownLineLimit - 1, QLatin1Char('a')) + QChar(0x2026));
}

// New content that begins with the old content may still change the last line already on screen.
// That line has to be laid out and marked again, as well as the lines after it.
TEST(ConsoleLogView, ALastLineThatGrowsIsShownAnewWithItsMarks)
{
    ConsolePanelContentView view;
    view.resize(400, 300);
    view.setContent("a\nwarning: b", {});
    view.setContent("a\nwarning: b error: c\nwarning: d", {});
    // The document is fetched once and read after later setContent() calls, so the view must keep
    // working in this same document and not swap in a new one.
    auto* document = view.textView()->document();
    ASSERT_EQ(document->blockCount(), 3);
    EXPECT_EQ(view.shownText(), "a\nwarning: b error: c\nwarning: d");
    // The marks are read from the block's layout formats, as pairs of start and length. Colours
    // are not compared, so a wrong colour on the right range would pass here.
    const auto marks = [&](int block) {
        std::vector<std::pair<int, int>> found;
        for (const auto& range : document->findBlockByNumber(block).layout()->formats())
            found.emplace_back(range.start, range.length);
        return found;
    };
    EXPECT_EQ(marks(1), (std::vector<std::pair<int, int>> { { 11, 6 } })) << "the old warning mark gave way to the error";
    EXPECT_EQ(marks(2), (std::vector<std::pair<int, int>> { { 0, 8 } }));

    // A cut last line that grows stays cut; the text behind it is whole.
    const std::string longLine(console_text::shownLineLimit + 1, 'x');
    view.setContent(longLine, {});
    // The first text already exceeds the limit by one, so it is on screen as limit characters and
    // an ellipsis. Appending "yz" to what is shown would give limit + 3 characters; the right
    // result stays at limit + 1, with "next" in a block of its own.
    view.setContent(longLine + "yz\nnext", {});
    ASSERT_EQ(document->blockCount(), 2);
    EXPECT_EQ(document->firstBlock().text().size(), console_text::shownLineLimit + 1);
    EXPECT_EQ(document->lastBlock().text(), "next");
    // No value is the state with no text at all, which isShowingText() reports, as opposed to a
    // text that happens to be shown.
    view.setContent(std::nullopt, {});
    EXPECT_FALSE(view.isShowingText());
}

// A real preview group on this Mac, told what a run did through the group's own events.
struct MacGroup {
    std::shared_ptr<MacPreviewController> controller = std::make_shared<MacPreviewController>(nullptr, MacRunDestination {});

    // front() needs at least one slot in the controller's state, so logs() depends on a new Mac
    // controller having its slot before any run.
    PreviewSlotID slot() const { return controller->state().slotIDs().front(); }
    // The trigger is set on the controller directly, not by an event, and stays in force for what
    // is emitted afterwards.
    void trigger(RunTrigger trigger) { controller->setLastRunTrigger(trigger); }
    void status(RunStatus status) { controller->emitEvent({ PreviewGroupEvent::StatusChanged { std::move(status) } }); }
    void buildOutput(std::string text) { controller->emitEvent({ PreviewGroupEvent::BuildOutputChanged { std::move(text) } }); }
    // Lines are added to what the slot has already printed: a second call extends the console
    // until clearConsole() empties it.
    void logs(std::vector<std::string> lines)
    {
        controller->emitEvent(
            { PreviewGroupEvent::SlotEvent { slot(), PreviewSlotEvent { PreviewSlotEvent::LogsAppended { std::move(lines) } } } });
    }
    // Plays a failed build in the order a run reports it. The trigger goes first, so that whoever
    // reacts to the failure can already tell who started the run, and the output goes before the
    // error status, so that its text is there to show when the failure arrives.
    void buildFails(std::string output, RunTrigger by = RunTrigger::manual)
    {
        trigger(by);
        status(RunStatus::building());
        buildOutput(std::move(output));
        status(RunStatus::error("Build failed.", RunStatus::ErrorKind::build));
    }
};

// The message matters when the build printed nothing but white space; otherwise the output is
// shown in its place.
RunStatus buildError(std::string message)
{
    return RunStatus::error(std::move(message), RunStatus::ErrorKind::build);
}

// The status picks the text: a failed build shows the build output, then the message if the output
// is blank, then "Build error." if both are. Other states use the logs, so "built" is ignored
// while running and the result without logs is no value, not an empty string.
TEST(ConsoleSourceText, FollowsTheRunsOutcome)
{
    struct Case {
        const char* name;
        RunStatus status;
        std::string buildOutput;
        std::vector<std::string> logs;
        std::optional<std::string> expected;
    };
    // Trimming applies to the joined text as a whole. The logs "", " hello" and "" join to a
    // newline, " hello" and a newline, which comes out as "hello".
    const std::vector<Case> cases {
        { "failed build shows its output", buildError("Failed"), "\n  main.swift:1: error: no  \n", { "log" }, "main.swift:1: error: no" },
        { "blank output gives the message", buildError("  Failed here \n"), " \n\n ", {}, "Failed here" },
        { "nothing at all", buildError(""), "", {}, "Build error." },
        { "runtime failure shows the logs", RunStatus::error("crashed", RunStatus::ErrorKind::runtime), "built", { "one", "two" },
            "one\ntwo" },
        { "running without logs", RunStatus::running(), "built", {}, std::nullopt },
        { "running logs trimmed", RunStatus::running(), "", { "", " hello", "" }, "hello" },
    };
    // A new group per case keeps the output and logs of one case from reaching the next, since a
    // group accumulates them.
    for (const auto& c : cases) {
        MacGroup group;
        if (!c.buildOutput.empty())
            group.buildOutput(c.buildOutput);
        if (!c.logs.empty())
            group.logs(c.logs);
        group.status(c.status);
        const ConsoleSource source(ConsoleSource::Mac { group.controller });
        EXPECT_EQ(source.consoleText(), c.expected) << c.name;
        EXPECT_EQ(source.displayName(), "My Mac");
    }
}

TEST(ConsoleSources, ListsOnlyGroupsThatRanOrPrinted)
{
    ProjectWindowEnvironment environment;
    EXPECT_TRUE(environment.consoleSources().empty());
    EXPECT_FALSE(environment.selectedSource());
    EXPECT_FALSE(environment.consoleStatus());
    EXPECT_FALSE(environment.hasUnreadConsoleContent());
    // markConsoleContentRead() returns an action and the second pair of parentheses runs it. With
    // no source present it must be callable all the same.
    environment.markConsoleContentRead()(); // nothing to mark

    MacGroup mac;
    environment.macPreviewController.set(mac.controller);
    EXPECT_TRUE(environment.consoleSources().empty()) << "an idle group with an empty console is left out";

    mac.status(RunStatus::error("crashed", RunStatus::ErrorKind::runtime));
    EXPECT_TRUE(environment.consoleSources().empty()) << "a runtime failure alone does not list it";
    mac.logs({ "crash log" });
    ASSERT_EQ(environment.consoleSources().size(), 1U);
    EXPECT_EQ(environment.consoleSources().front().id(), ConsoleSource::ID::mac);

    // The status is still the runtime failure at this point, so losing its log line is enough to
    // take the group off the list again.
    mac.controller->clearConsole();
    EXPECT_TRUE(environment.consoleSources().empty()) << "cleared and not active";
    // A failed build has something to show even with no output, because its message stands in, so
    // the group is listed without any console content.
    mac.status(buildError("failed"));
    EXPECT_EQ(environment.consoleSources().size(), 1U) << "a failed build stays listed with an empty console";
}

TEST(ConsoleSources, SelectionFallsBackWithoutForgettingTheStoredChoice)
{
    ProjectWindowEnvironment environment;
    // The stored choice names a source this environment does not have. The Mac group is used in
    // its place, and the choice is left alone so that it can apply again once a device is listed.
    Observable<ConsoleSource::ID> stored { ConsoleSource::ID::device };
    environment.setSelectedSourceID(Binding<ConsoleSource::ID>::of(stored));
    MacGroup mac;
    mac.status(RunStatus::running());
    environment.macPreviewController.set(mac.controller);
    ASSERT_TRUE(environment.selectedSource());
    EXPECT_EQ(environment.selectedSource()->id(), ConsoleSource::ID::mac);
    EXPECT_EQ(stored.value(), ConsoleSource::ID::device) << "resolving never writes the choice";

    // With nothing listed the default binding stays `embedded` and drops writes.
    ProjectWindowEnvironment outside;
    // The write and the read below go through bindings fetched separately, so the check also shows
    // that the environment kept nothing of the write.
    outside.selectedSourceID().set(ConsoleSource::ID::mac);
    EXPECT_EQ(outside.selectedSourceID().get(), ConsoleSource::ID::embedded);
}

TEST(ConsoleSources, FollowsTheActiveExternalRun)
{
    ProjectWindowEnvironment environment;
    MacGroup mac;
    // One log line is enough to list an idle group, which gives consoleStatus() something to
    // return before any run is active.
    mac.logs({ "old" });
    environment.macPreviewController.set(mac.controller);
    ASSERT_TRUE(environment.consoleStatus());
    EXPECT_EQ(environment.consoleStatus()->id(), ConsoleSource::ID::mac) << "idle: the first listed";
    mac.status(RunStatus::building());
    EXPECT_EQ(environment.consoleStatus()->id(), ConsoleSource::ID::mac);
    EXPECT_TRUE(environment.hasUnreadConsoleContent());
    environment.markConsoleContentRead()();
    EXPECT_FALSE(environment.hasUnreadConsoleContent());
}

// Puts the logs straight into the snapshot, with no event for them, so a group built from it
// starts out with content. The id serves as the label too.
PreviewSlotSnapshot slotSnapshot(const char* id, RunStatus status, std::vector<std::string> logs)
{
    PreviewSlotSnapshot slot;
    slot.id = PreviewSlotID(id);
    slot.label = id;
    slot.status = std::move(status);
    slot.deviceLogs = DeviceLogLines(logs.begin(), logs.end());
    return slot;
}

// The open project's state as the project server last described its preview group.
std::shared_ptr<AgentProjectState> projectWithGroup(PreviewGroupSnapshot group, bool setupIncomplete = false)
{
    // The group is taken by value and moved into a state of its own. Clearing the console of one
    // project therefore leaves the caller's snapshot intact, and a test can build several projects
    // from the same snapshot.
    auto state = std::make_shared<AgentProjectState>();
    auto subscription
        = std::make_shared<Subscription<SimulatorSubscription>>(SimulatorSubscription { AgentProjectID("p1") }, SubscriptionID());
    subscription->updateState([&](auto& simulator) {
        // Both flags are set along with the group because the group alone is not enough: with
        // isSetupIncomplete true it is treated as if it were not there.
        simulator.hasReceivedSnapshot = true;
        simulator.isSetupIncomplete = setupIncomplete;
        simulator.previewGroup = std::make_shared<PreviewGroupState>(std::move(group));
    });
    state->simulatorSubscription.set(subscription);
    return state;
}

TEST(ConsoleSources, TheServersEmbeddedGroupFollowsTheSelectedTab)
{
    PreviewGroupSnapshot group;
    group.status = RunStatus::running();
    group.lastRunTrigger = RunTrigger::autoRun;
    group.buildOutput = "built";
    group.previewSlots = { slotSnapshot("phone", RunStatus::running(), { "phone log" }),
        slotSnapshot("watch", RunStatus::error("crashed", RunStatus::ErrorKind::runtime), { "watch log" }) };
    ProjectWindowEnvironment environment;
    environment.agentProjectState.set(projectWithGroup(group));
    // The window's own embedded group, idle and empty, gives way to the server's.
    environment.embeddedPreviewController.set(
        std::make_shared<EmbeddedPreviewController>(nullptr, EmbeddedRunDestination(Device::Family::iphone)));
    auto sources = environment.consoleSources();
    ASSERT_EQ(sources.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<ConsoleSource::Embedded>(sources.front().value()));
    EXPECT_EQ(sources.front().consoleText(), "phone log\nwatch log") << "no tab: every slot";
    EXPECT_TRUE(sources.front().lastRunWasAutoRun());

    // The tab holds the two slots in reverse, so both rules show at once: the status is the
    // watch's runtime failure although the group as a whole is running, and the watch's log comes
    // before the phone's.
    EmbeddedPreviewTab tab { group.previewSlots[1], group.previewSlots[0] };
    environment.selectedEmbeddedPreviewTab.set(tab);
    sources = environment.consoleSources();
    ASSERT_EQ(sources.size(), 1U);
    EXPECT_EQ(sources.front().status(), group.previewSlots[1].status) << "the tab's first slot decides";
    EXPECT_EQ(sources.front().consoleText(), "watch log\nphone log") << "its slots in the tab's order";
    EXPECT_TRUE(sources.front().hasConsoleContent());
    EXPECT_TRUE(environment.agentProjectState.value()->hasConsoleContent());

    sources.front().clearConsole();
    EXPECT_FALSE(sources.front().hasConsoleContent());
    EXPECT_EQ(environment.agentProjectState.value()->readyPreviewGroup()->previewSlots.size(), 2U) << "slots stay";

    // Until set-up is complete the group does not count: nothing listed, not the agent's run.
    const ConsoleSource waiting(ConsoleSource::Embedded { projectWithGroup(group, true), {} });
    EXPECT_EQ(waiting.status(), RunStatus::idle());
    EXPECT_FALSE(waiting.hasConsoleContent());
    EXPECT_TRUE(waiting.lastRunWasNotByAgent());
    EXPECT_FALSE(waiting.lastRunWasAutoRun());
    waiting.clearConsole(); // nothing to clear
}

// The panel in a window of its own, offscreen, over the test's environment.
class ConsolePanelView : public ::testing::Test {
protected:
    // The selection binding and the Mac controller are in place before the panel is built, so the
    // panel never sees an environment without them at construction.
    void SetUp() override
    {
        m_environment->setSelectedSourceID(Binding<ConsoleSource::ID>::of(m_selected));
        m_environment->macPreviewController.set(m_mac.controller);
        makePanel();
    }

    // May be called again to build a new panel over the same environment and observables, as the
    // test of an earlier failure does. The previous window is destroyed in the process, so widget
    // pointers taken before the call must be fetched anew.
    void makePanel()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(600, 600);
        // Expansion and height are bound to the fixture's observables: a test opens the panel by
        // setting m_expanded and sees there what the panel decides by itself. Text sent to the
        // chat is collected in m_added.
        m_panel = new ConsolePanel(
            new QWidget, nullptr, Binding<bool>::of(m_expanded), Binding<double>::of(m_height),
            [this](const std::string& text) { m_added.push_back(text); }, m_environment, m_window.get());
        m_panel->resize(600, 600);
        m_window->show();
        settle();
    }

    // Handles the events that are pending and returns without waiting for more. Tests call it
    // between a change and a look at the widgets, because the panel may update itself from the
    // event loop; work that takes time would not be covered.
    static void settle() { QApplication::processEvents(); }
    // Looked up through m_panel on each call, so it stays right after makePanel() has replaced the
    // panel.
    ToggleConsolePanelButton* toggle() const { return m_panel->bar()->toggleButton(); }
    QString shown() const { return m_panel->contentView()->shownText(); }

    std::shared_ptr<ProjectWindowEnvironment> m_environment = std::make_shared<ProjectWindowEnvironment>();
    // Starts on a source the fixture does not set up, so a test that finds the Mac selected knows
    // that the code under test moved the selection.
    Observable<ConsoleSource::ID> m_selected { ConsoleSource::ID::embedded };
    Observable<bool> m_expanded { false };
    Observable<double> m_height { ConsolePanel::defaultHeight };
    MacGroup m_mac;
    std::vector<std::string> m_added;
    // Declared after the observables, the group and the environment, and so destroyed before them:
    // the panel goes while m_expanded and m_height, to which it is bound, still exist.
    std::unique_ptr<QWidget> m_window;
    ConsolePanel* m_panel = nullptr;
};

TEST_F(ConsolePanelView, OutputWhileCollapsedShowsTheBadgeUntilExpanded)
{
    // The accent is resolved from the button's own palette, so the comparison holds under
    // whichever theme the test runs. With unread output the accent goes to the symbol's first
    // layer and not to the second.
    const QColor accent = Theme(toggle()->palette()).color(Theme::Role::Accent);
    EXPECT_EQ(toggle()->symbolName(), "inset.filled.bottomthird.rectangle");
    EXPECT_NE(toggle()->firstLayerColor(), accent);
    EXPECT_EQ(toggle()->accessibleName(), "Show Console");

    m_mac.logs({ "hello" });
    settle();
    EXPECT_EQ(toggle()->symbolName(), "inset.filled.bottomthird.rectangle.badge");
    EXPECT_EQ(toggle()->firstLayerColor(), accent);
    EXPECT_NE(toggle()->secondLayerColor(), accent);

    toggle()->click();
    settle();
    EXPECT_TRUE(m_expanded.value());
    EXPECT_FALSE(m_mac.controller->hasUnreadConsoleContent()) << "expanding marks it read";
    EXPECT_EQ(toggle()->symbolName(), "inset.filled.bottomthird.rectangle");
    EXPECT_EQ(toggle()->accessibleName(), "Hide Console");
    EXPECT_EQ(shown(), "hello");
    // The divider is judged by the alpha of its colour: 255 while the console is expanded, 0 while
    // it is collapsed.
    EXPECT_EQ(m_panel->bar()->bottomDivider()->palette().color(QPalette::WindowText).alpha(), 255);
}

// The project server's previews: what their slots print, as the simulator subscription hears
// it, badges the collapsed console; reading it clears the flag the group keeps, so the badge goes
// and stays gone until more arrives. What the agent's own run prints badges nothing.
TEST_F(ConsolePanelView, TheServersPreviewOutputBadgesTheCollapsedConsoleUntilItIsRead)
{
    PreviewGroupSnapshot group;
    group.status = RunStatus::running();
    group.previewSlots = { slotSnapshot("phone", RunStatus::running(), {}) };
    const auto project = projectWithGroup(group);
    m_environment->agentProjectState.set(project);
    settle();
    const auto& subscription = project->simulatorSubscription.value();
    const auto hear = [&](PreviewGroupEvent event) {
        subscription->receive(SubscriptionTraits<SimulatorSubscription>::ServerMessage { std::move(event) });
        settle();
    };
    // The slot must bear the id given in the snapshot above, since the event finds its slot by
    // that id.
    const auto printed = [&](std::string line) {
        hear({ PreviewGroupEvent::SlotEvent { PreviewSlotID("phone"), PreviewSlotEvent { PreviewSlotEvent::LogsAppended { { std::move(line) } } } } });
    };
    EXPECT_EQ(toggle()->symbolName(), "inset.filled.bottomthird.rectangle");

    printed("launched");
    EXPECT_TRUE(project->hasUnreadConsoleContent());
    EXPECT_EQ(toggle()->symbolName(), "inset.filled.bottomthird.rectangle.badge");

    toggle()->click();
    settle();
    EXPECT_FALSE(project->hasUnreadConsoleContent()) << "expanding marks the group's output read";
    EXPECT_EQ(shown(), "launched");
    // Collapsing is what could bring the badge back, so the second click checks that reading
    // cleared the group's own flag and did not merely hide the badge while the panel was open.
    toggle()->click();
    settle();
    EXPECT_EQ(toggle()->symbolName(), "inset.filled.bottomthird.rectangle") << "read stays read";

    // The trigger has to be heard before the output, because new output is judged by the run it
    // belongs to. After the automatic run further down, output counts as unread again.
    hear({ PreviewGroupEvent::RunTriggered { RunTrigger::agent } });
    printed("the agent's run");
    EXPECT_FALSE(project->hasUnreadConsoleContent());
    EXPECT_EQ(toggle()->symbolName(), "inset.filled.bottomthird.rectangle");

    hear({ PreviewGroupEvent::RunTriggered { RunTrigger::autoRun } });
    EXPECT_TRUE(project->isLastRunAutomatic());
    printed("after the turn");
    EXPECT_EQ(toggle()->symbolName(), "inset.filled.bottomthird.rectangle.badge");
}

TEST_F(ConsolePanelView, DoubleClickingTheBarsMiddleTogglesAndTheBodyKeepsItsMinimum)
{
    auto* resizable = m_panel->resizablePanel();
    EXPECT_EQ(resizable->modifier().options().minLength, ConsolePanel::minimumHeight);
    const auto handles = resizable->handles();
    ASSERT_EQ(handles.size(), 3U) << "top edge, middle, bottom edge";
    // The middle handle opens the panel and the top edge closes it again, so a double click on
    // either acts as the toggle button does.
    QTest::mouseDClick(handles[1], Qt::LeftButton, {}, handles[1]->rect().center());
    settle();
    EXPECT_TRUE(m_expanded.value());
    QTest::mouseDClick(handles[0], Qt::LeftButton, {}, handles[0]->rect().center());
    settle();
    EXPECT_FALSE(m_expanded.value());
    // A stored height below the minimum must not shrink the body. The length is checked with no
    // settle() after the change, so the limit has to hold at once and not from a later layout
    // pass.
    m_height.set(40);
    m_expanded.set(true);
    EXPECT_EQ(resizable->modifier().effectiveLength(), ConsolePanel::minimumHeight);
}

TEST_F(ConsolePanelView, OutputWhileExpandedIsReadAtOnce)
{
    m_expanded.set(true);
    settle();
    EXPECT_EQ(m_panel->bar()->bottomDivider()->palette().color(QPalette::WindowText).alpha(), 255);
    // This arrives with the console open, so the panel has to mark it read by itself; no click
    // does it here.
    m_mac.logs({ "seen" });
    settle();
    EXPECT_FALSE(m_mac.controller->hasUnreadConsoleContent());
    EXPECT_EQ(toggle()->symbolName(), "inset.filled.bottomthird.rectangle");
    m_expanded.set(false);
    settle();
    EXPECT_EQ(m_panel->bar()->bottomDivider()->palette().color(QPalette::WindowText).alpha(), 0) << "hidden lower divider while collapsed";
}

TEST_F(ConsolePanelView, OpensItselfOnABuildFailureUnlessTheAgentRanIt)
{
    struct Case {
        const char* name;
        RunTrigger trigger;
        RunStatus::ErrorKind kind;
        bool opens;
    };
    const std::vector<Case> cases {
        { "manual build failure", RunTrigger::manual, RunStatus::ErrorKind::build, true },
        { "auto-run build failure", RunTrigger::autoRun, RunStatus::ErrorKind::build, true },
        { "agent's build failure", RunTrigger::agent, RunStatus::ErrorKind::build, false },
        { "runtime failure", RunTrigger::manual, RunStatus::ErrorKind::runtime, false },
    };
    for (const auto& c : cases) {
        MacGroup group;
        // The case's group takes the place of the previous one, and the panel is collapsed before
        // the failure is emitted. Otherwise a panel left open by the case before would pass for
        // one that opened itself.
        m_environment->macPreviewController.set(group.controller);
        m_expanded.set(false);
        settle();
        // Trigger and output come before the status because the status change is the moment the
        // panel decides. The same output is sent with the runtime failure too, which shows that
        // the kind of error counts and not the presence of output.
        group.trigger(c.trigger);
        group.buildOutput("main.swift:1:2: error: stop here");
        group.status(RunStatus::error("failed", c.kind));
        settle();
        EXPECT_EQ(m_expanded.value(), c.opens) << c.name;
    }
}

TEST_F(ConsolePanelView, OpensWhenTheFailureIsThereBeforeThePanel)
{
    m_mac.buildFails("main.swift:1:2: error: early");
    // For this panel the failure is a state it finds and not a change it hears of, so it must look
    // at the current status when it is built.
    makePanel();
    EXPECT_TRUE(m_expanded.value());
    EXPECT_EQ(shown(), "main.swift:1:2: error: early");
}

TEST_F(ConsolePanelView, ANewSourceTakesTheSelectionUnlessAnAutoRunGaveIt)
{
    auto embedded = std::make_shared<EmbeddedPreviewController>(nullptr, EmbeddedRunDestination(Device::Family::iphone));
    m_environment->embeddedPreviewController.set(embedded);
    m_mac.logs({ "mac first" });
    settle();
    EXPECT_EQ(m_selected.value(), ConsoleSource::ID::mac);

    // The build output makes the embedded group a listed source, which would normally take the
    // selection. The automatic trigger, set beforehand, is what holds it back.
    embedded->setLastRunTrigger(RunTrigger::autoRun);
    embedded->emitEvent({ PreviewGroupEvent::BuildOutputChanged { "auto build" } });
    settle();
    EXPECT_EQ(m_selected.value(), ConsoleSource::ID::mac) << "an automatic run does not take the selection";

    // Two sources: the picker lists them in order and switches.
    auto* picker = m_panel->bottomBar()->sourcePicker();
    EXPECT_FALSE(picker->isHidden());
    const auto actions = picker->sourceMenu()->actions();
    // The order is fixed by the kind of source, not by who printed first: the embedded preview
    // comes first although the Mac group was listed earlier.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "App Preview");
    EXPECT_EQ(actions[1]->text(), "My Mac");
    EXPECT_EQ(picker->text(), "My Mac");
    actions[0]->trigger();
    settle();
    EXPECT_EQ(m_selected.value(), ConsoleSource::ID::embedded);

    // Emptying the idle embedded group takes it off the list, so its next output makes it a new
    // source again. Without this step the manual run below would not be a new arrival.
    embedded->clearConsole();
    m_selected.set(ConsoleSource::ID::mac);
    settle();
    EXPECT_TRUE(picker->isHidden()) << "one source: no picker";
    embedded->setLastRunTrigger(RunTrigger::manual);
    embedded->emitEvent({ PreviewGroupEvent::BuildOutputChanged { "manual build" } });
    settle();
    EXPECT_EQ(m_selected.value(), ConsoleSource::ID::embedded) << "the same source run by hand does";
}

TEST_F(ConsolePanelView, AddToChatCarriesTheWholeFailedBuildLog)
{
    auto* button = m_panel->bottomBar()->addToChatButton();
    m_mac.logs({ "app log" });
    settle();
    EXPECT_TRUE(button->isHidden()) << "no failed build: no button";

    m_mac.status(RunStatus::error("crashed", RunStatus::ErrorKind::runtime));
    settle();
    EXPECT_TRUE(button->isHidden()) << "a runtime failure offers no fix";

    m_mac.buildFails("main.swift:1: error: first\nnote: second");
    // The filter narrows the view to the first line, in spite of its capitals. The text sent to
    // the chat is expected with both lines, so it must come from the source and not from what is
    // shown.
    m_panel->filter().set("FIRST");
    settle();
    EXPECT_EQ(shown(), "main.swift:1: error: first");
    ASSERT_FALSE(button->isHidden());
    button->click();
    ASSERT_EQ(m_added.size(), 1U);
    EXPECT_EQ(m_added.front(), std::string(consoleFixItPromptPrefix) + "main.swift:1: error: first\nnote: second");
}

TEST_F(ConsolePanelView, ClearEmptiesTheSelectedSourceFromButtonAndMenu)
{
    m_mac.logs({ "one" });
    // Without a failed build only the log line is shown, yet clearing has to leave the group with
    // no console content, so hidden build output is put in as well.
    m_mac.buildOutput("built");
    m_expanded.set(true);
    settle();
    ASSERT_EQ(shown(), "one");
    m_panel->bottomBar()->clearButton()->click();
    settle();
    EXPECT_FALSE(m_mac.controller->hasConsoleContent());
    EXPECT_FALSE(m_panel->contentView()->isShowingText());

    m_mac.logs({ "two" });
    settle();
    // The menu reaches the panel through values registered for its window. They carry a clear
    // action and a binding to the expansion, and both take effect here without a settle() in
    // between.
    const auto values = FocusedValueRegistry::shared().values(m_window.get());
    ASSERT_TRUE(values.consolePanelMenuActions);
    values.consolePanelMenuActions->clearConsole();
    EXPECT_FALSE(m_mac.controller->hasConsoleContent());
    values.consolePanelMenuActions->isExpanded.set(false);
    EXPECT_FALSE(m_expanded.value());

    // Removes the only source, so the click below meets a panel with nothing selected.
    m_environment->macPreviewController.set(nullptr);
    settle();
    m_panel->bottomBar()->clearButton()->click(); // nothing selected: nothing happens
}

TEST_F(ConsolePanelView, ShowsPlainTextFilteredHighlightedAndCut)
{
    m_expanded.set(true);
    const std::string longLine(console_text::shownLineLimit + 5, 'x');
    // Five entries give five blocks, the blank one included. In the first, "error:" starts at 3,
    // after the literal "<b>"; in the fourth it starts at 14 and wins over the warning at 0.
    m_mac.logs({ "<b>error: bold?</b>", "", "Error: capital", "warning: then error: both", longLine });
    settle();
    auto* document = m_panel->contentView()->textView()->document();
    ASSERT_EQ(document->blockCount(), 5);
    EXPECT_EQ(document->findBlockByNumber(0).text(), "<b>error: bold?</b>") << "markup is shown as text";
    EXPECT_EQ(document->findBlockByNumber(4).text(), QString(console_text::shownLineLimit, QLatin1Char('x')) + QChar(0x2026));
    const auto formats = [&](int block) { return document->findBlockByNumber(block).layout()->formats(); };
    ASSERT_EQ(formats(0).size(), 1);
    EXPECT_EQ(formats(0).front().start, 3);
    EXPECT_EQ(formats(0).front().length, 6);
    EXPECT_TRUE(formats(2).isEmpty()) << "highlighting is case-sensitive";
    ASSERT_EQ(formats(3).size(), 1);
    EXPECT_EQ(formats(3).front().start, 14);
    EXPECT_EQ(ConsoleSource(ConsoleSource::Mac { m_mac.controller }).logLines().back(), longLine) << "the stored line is whole";

    // Filtering leaves the stored lines alone: the three matches are shown now, and emptying the
    // filter brings all five blocks back.
    m_panel->filter().set("ERROR");
    settle();
    EXPECT_EQ(shown(), "<b>error: bold?</b>\nError: capital\nwarning: then error: both") << "capitals match, empty lines go";
    m_panel->filter().set("");
    settle();
    EXPECT_EQ(document->blockCount(), 5);
}

TEST_F(ConsolePanelView, AppendsGrowthAndFollowsTheEnd)
{
    m_expanded.set(true);
    std::vector<std::string> batch;
    for (int line = 0; line < 400; ++line)
        batch.push_back("line " + std::to_string(line));
    m_mac.logs(batch);
    settle();
    auto* view = m_panel->contentView()->textView();
    auto* bar = view->verticalScrollBar();
    // Guards the checks that follow: if the text fitted the view, the maximum would be 0 and "at
    // the end" would hold without any scrolling.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "opens at the end";
    m_mac.logs({ "more" });
    settle();
    EXPECT_EQ(view->document()->blockCount(), 401);
    EXPECT_EQ(view->document()->lastBlock().text(), "more");
    EXPECT_EQ(bar->value(), bar->maximum()) << "follows the end";

    // Moving away from the end stops the following, so a reader of older lines is not pulled down.
    // The new line is still added to the document.
    bar->setValue(0);
    m_mac.logs({ "later" });
    settle();
    EXPECT_EQ(bar->value(), 0) << "scrolled back: stays";
    EXPECT_EQ(view->document()->lastBlock().text(), "later");
}

} // namespace
} // namespace vorlix
