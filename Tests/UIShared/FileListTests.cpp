/*
 * Exercises drag targeting, row highlighting and the file list over small in-memory trees.
 * TestPath and TestNode supply the path and child operations that the templates call, and ListRig
 * binds a list to two observables standing for the caller's selection and expansion, so a test can
 * change one side and read the other. Drops and folders to open leave the coordinator through
 * async streams, which reader tasks copy into shared vectors. Time moves only when a test advances
 * its ManualClock, so events have to be drained around each advance before results are compared.
 */
#include "Base/Async/Clock.h"
#include "Support/AwaitTask.h"
#include "UIShared/Files/FileDropCoordinator.h"
#include "UIShared/Files/FileList.h"

#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <compare>

namespace vorlix {
namespace {

using namespace std::chrono_literals;

// A path of slash-separated components; the empty path is the root.
struct TestPath {
    std::string text;

    // Cuts at the last slash, so "Sources/Views" gives "Sources". A top-level name has no slash
    // and gives nullopt, not the empty root path.
    std::optional<TestPath> parent() const
    {
        const auto slash = text.rfind('/');
        if (slash == std::string::npos)
            return std::nullopt;
        return TestPath { text.substr(0, slash) };
    }
    // The added slash keeps "SourcesOld/A" from counting as inside "Sources", and the size test
    // excludes the path itself.
    bool isDescendant(const TestPath& other) const { return text.size() > other.text.size() && text.starts_with(other.text + "/"); }
    // Returns a value for every path, the whole text when there is no slash, which is why the
    // filter below can dereference it unchecked.
    std::optional<std::string> lastComponent() const
    {
        const auto slash = text.rfind('/');
        return slash == std::string::npos ? text : text.substr(slash + 1);
    }
    const std::string& description() const { return text; }
    // Gives std::set its ordering and the expectations their equality, both by plain text.
    auto operator<=>(const TestPath&) const = default;
};

struct TestNode {
    using Path = TestPath;
    TestPath nodePath;
    // Absent means a file, while an empty vector means a folder with nothing in it; the outline
    // and the highlight tests depend on that difference.
    std::optional<std::vector<TestNode>> nodeChildren;

    const TestPath& path() const { return nodePath; }
    const std::optional<std::vector<TestNode>>& children() const { return nodeChildren; }
};

TestNode file(std::string path) { return TestNode { TestPath { std::move(path) }, std::nullopt }; }
TestNode folder(std::string path, std::vector<TestNode> children) { return TestNode { TestPath { std::move(path) }, std::move(children) }; }
TestPath at(std::string path) { return TestPath { std::move(path) }; }

using Coordinator = FileDropCoordinator<TestPath, QUrl>;

// The parameters are copied into the coroutine frame, so the shared vector lives as long as the
// reader does. The stream is a raw pointer and must outlive the task. The loop ends when next
// yields no value.
Task<> collect(AsyncStream<TestPath>* stream, std::shared_ptr<std::vector<TestPath>> out, std::stop_token stop)
{
    while (auto path = co_await stream->next(stop))
        out->push_back(*path);
}

Task<> collectDrops(AsyncStream<Coordinator::Drop>* stream, std::shared_ptr<std::vector<Coordinator::Drop>> out, std::stop_token stop)
{
    while (auto drop = co_await stream->next(stop))
        out->push_back(std::move(*drop));
}

std::vector<QUrl> oneURL() { return { QUrl::fromLocalFile("/tmp/picture.png") }; }

TEST(FileDropCoordinator, ExpandsAFolderOnceAfterTheDragRestsAndCancelsOnAbsentOrADrop)
{
    // Declared first, so it is destroyed last, after the tasks and coordinators made below.
    test::DrainEventsAtEnd drain;
    struct Step {
        std::optional<std::string> target; // absent: no target
        bool drop = false;
        std::chrono::milliseconds thenWait;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expanded;
        int notifications;
    };
    // Naming the same folder again restarts the wait but notifies nobody. In the first case 300 +
    // 499 = 799 ms pass in total, yet nothing opens because only 499 ms follow the second call;
    // with 500 ms the folder opens once. Leaving for no target, moving to another folder and
    // dropping each change the target a second time, hence the count of 2.
    const std::vector<Case> cases {
        { "same folder twice within 500 ms", { { "Sources", false, 300ms }, { "Sources", false, 499ms } }, {}, 1 },
        { "same folder twice, then the wait passes", { { "Sources", false, 300ms }, { "Sources", false, 500ms } }, { "Sources" }, 1 },
        { "folder then none", { { "Sources", false, 200ms }, { std::nullopt, false, 800ms } }, {}, 2 },
        { "a drop cancels the pending expansion", { { "Sources", false, 200ms }, { "Sources", true, 800ms } }, {}, 2 },
        { "two folders, only the last opens", { { "A", false, 200ms }, { "B", false, 500ms } }, { "B" }, 2 },
    };
    for (const auto& c : cases) {
        // Each case gets its own clock and coordinator, so no pending wait leaks into the next.
        // The reader and the observer are declared later and therefore go away before the
        // coordinator they use.
        ManualClock clock;
        Coordinator coordinator(clock);
        auto expanded = std::make_shared<std::vector<TestPath>>();
        auto* stream = &coordinator.pathsToAutoExpand();
        TaskHandle reader([stream, expanded](std::stop_token stop) { return collect(stream, expanded, stop); });
        int notifications = 0;
        auto watch = coordinator.targetPath().observe([&](const std::optional<TestPath>&) { ++notifications; });
        for (const auto& step : c.steps) {
            if (step.drop)
                EXPECT_TRUE(coordinator.handleDrop(oneURL(), step.target ? std::optional(at(*step.target)) : std::nullopt));
            else
                coordinator.setTargetPath(step.target ? std::optional(at(*step.target)) : std::nullopt);
            // Draining before the advance lets work started by this step begin waiting on the
            // clock; draining after it lets whatever the advance released reach the reader.
            test::drainEvents();
            clock.advance(step.thenWait);
            test::drainEvents();
        }
        std::vector<std::string> texts;
        for (const auto& path : *expanded)
            texts.push_back(path.text);
        EXPECT_EQ(texts, c.expanded) << c.name;
        EXPECT_EQ(notifications, c.notifications) << c.name;
    }
}

TEST(FileDropCoordinator, RefusesEmptyDropsAndQueuesDropsMadeBeforeTheReaderStarts)
{
    test::DrainEventsAtEnd drain;
    ManualClock clock;
    Coordinator coordinator(clock);
    coordinator.rowTargetingChanged(true, at("Sources"));
    // A refused drop leaves the target and the item flag as they were, whereas an accepted one
    // clears them.
    EXPECT_FALSE(coordinator.handleDrop({}, at("Sources")));
    EXPECT_EQ(coordinator.targetPath().value(), at("Sources"));
    EXPECT_TRUE(coordinator.isTargetingItem().value());

    // Both drops are made while no reader exists, so the stream has to hold them, in order, until
    // one starts.
    EXPECT_TRUE(coordinator.handleDrop(oneURL(), at("Sources")));
    EXPECT_TRUE(coordinator.handleDrop(oneURL(), std::nullopt));
    EXPECT_FALSE(coordinator.targetPath().value());
    EXPECT_FALSE(coordinator.isTargetingItem().value());
    EXPECT_FALSE(coordinator.isTargetingContainer().value());

    auto drops = std::make_shared<std::vector<Coordinator::Drop>>();
    auto* stream = &coordinator.drops();
    TaskHandle reader([stream, drops](std::stop_token stop) { return collectDrops(stream, drops, stop); });
    // Fatal, because the lines below index both entries.
    ASSERT_TRUE(test::spinUntil([&] { return drops->size() == 2; }));
    EXPECT_EQ((*drops)[0].directoryPath, at("Sources"));
    // A drop without a directory keeps nullopt instead of turning into an empty path.
    EXPECT_EQ((*drops)[1].directoryPath, std::nullopt);
    EXPECT_EQ((*drops)[0].payload, oneURL());
}

// The root counts as targeted while the container flag is set and no row holds the target. Row A
// therefore hides the root for a time, and leaving A brings it back without another container
// event.
TEST(FileDropCoordinator, TellsWhetherTheRootIsTargetedAndLeavesAnotherRowsTarget)
{
    ManualClock clock;
    Coordinator coordinator(clock);
    EXPECT_FALSE(coordinator.isTargetingRoot());
    coordinator.containerTargetingChanged(true);
    EXPECT_TRUE(coordinator.isTargetingRoot());
    coordinator.rowTargetingChanged(true, at("A"));
    EXPECT_FALSE(coordinator.isTargetingRoot());
    // B was left after A took the target: nothing changes.
    coordinator.rowTargetingChanged(false, at("B"));
    EXPECT_EQ(coordinator.targetPath().value(), at("A"));
    EXPECT_TRUE(coordinator.isTargetingItem().value());
    coordinator.rowTargetingChanged(false, at("A"));
    EXPECT_FALSE(coordinator.targetPath().value());
    EXPECT_TRUE(coordinator.isTargetingRoot()) << "the container flag is unchanged";
    coordinator.containerTargetingChanged(false);
    EXPECT_FALSE(coordinator.isTargetingRoot());
}

TEST(FileOutlineRowContext, PlacesEachRowInTheDropHighlightBlock)
{
    using Context = FileOutlineRowContext<TestNode>;
    using Position = Context::DropHighlightPosition;
    const auto target = std::optional(at("Sources"));
    const TestNode sources = folder("Sources", { file("Sources/A.swift"), folder("Sources/Views", { file("Sources/Views/Row.swift") }) });
    struct Case {
        Context context;
        std::optional<Position> position;
    };
    // The first flag decides whether the target folder opens a block or stands alone: true gives
    // first, false gives only. A folder without children is alone even when the flag is true.
    // Inside the target, a row with that flag true stays in the middle although its other flags
    // match those of the last row. A file whose path equals the target gets no position, since
    // only a folder can head a block.
    const std::vector<Case> cases {
        { { sources, true, true, true }, Position::first },
        { { sources, false, true, true }, Position::only },
        { { folder("Sources", {}), true, true, true }, Position::only },
        { { file("Sources/A.swift"), false, false, false }, Position::middle },
        { { sources.children()->back(), true, true, true }, Position::middle },
        { { file("Sources/Views/Row.swift"), false, true, true }, Position::last },
        { { file("Sources"), false, true, true }, std::nullopt },
        { { file("Other.swift"), false, true, true }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.context.dropHighlightPosition(target), c.position) << c.context.node.path().text;
    // The first row rounds one edge and leaves the edge it shares with the next row square; a row
    // outside the block rounds neither.
    EXPECT_EQ(Context::roundedEdges(Position::first), (Context::RoundedEdges { true, false }));
    EXPECT_EQ(Context::roundedEdges(std::nullopt), (Context::RoundedEdges { false, false }));
    EXPECT_EQ(Context { sources }.dropStatus(std::nullopt), std::nullopt);
}

// A list over a small tree, with its selection and expansion kept here.
struct ListRig {
    // The two observables come before the list, which is bound to them, so they are destroyed
    // after it.
    Observable<std::set<TestPath>> selected;
    Observable<std::set<TestPath>> expanded;
    int filterCalls = 0;
    std::unique_ptr<FileList<TestNode, QUrl>> list;

    // Works from the leaves up: a folder stays if its own name matches or a child survived, and it
    // keeps just those surviving children. For "Ro" on the sample tree, Row.swift matches, so
    // Sources/Views and Sources stay around it, while List.swift, App.swift, Empty and README.md
    // go.
    static std::vector<TestNode> filtered(const std::vector<TestNode>& nodes, const std::string& query)
    {
        std::vector<TestNode> kept;
        for (const TestNode& node : nodes) {
            // Only the last component is compared, with case, so a query naming a folder does not
            // match every file beneath it.
            const bool matches = node.path().lastComponent()->find(query) != std::string::npos;
            if (node.children()) {
                auto children = filtered(*node.children(), query);
                if (!children.empty() || matches)
                    kept.push_back(folder(node.path().text, std::move(children)));
            } else if (matches) {
                kept.push_back(node);
            }
        }
        return kept;
    }

    // The filter callback captures this, so a rig must stay where it was constructed.
    explicit ListRig(std::vector<TestNode> files)
    {
        list = std::make_unique<FileList<TestNode, QUrl>>(Binding<std::set<TestPath>>::of(selected), Binding<std::set<TestPath>>::of(expanded),
            [this](const std::vector<TestNode>& nodes, const std::string& query) {
                ++filterCalls;
                return filtered(nodes, query);
            },
            [](const TestNode& node, const std::string&) { return FileRowLabel { "doc", {}, QString::fromStdString(node.path().text), false, std::nullopt }; });
        list->setRootFiles(std::move(files));
    }
};

// Holds a file two folders deep, an empty folder and a top-level file. List.swift must stay last
// in Sources/Views, since the drag test expects the block's bottom corners there.
std::vector<TestNode> sampleTree()
{
    return { folder("Sources", { folder("Sources/Views", { file("Sources/Views/Row.swift"), file("Sources/Views/List.swift") }), file("Sources/App.swift") }),
        folder("Empty", {}), file("README.md") };
}

TEST(FileList, FiltersOnAnyQueryOpensEveryFolderAndCarriesTheSelectionBack)
{
    test::DrainEventsAtEnd drain;
    ListRig rig(sampleTree());
    rig.selected.set({ at("README.md") });
    auto* list = rig.list.get();
    EXPECT_EQ(list->fullOutline()->selectionModel()->selectedRows().size(), 1);

    // One space filters; the filter decides what matches.
    list->setQuery(" ");
    EXPECT_TRUE(list->isFiltering());
    // No name in the tree contains a space, so the list is filtering and yet has no rows.
    EXPECT_EQ(list->filteredModel().rowCount(), 0);

    list->setQuery("Ro");
    // The filter keeps its own set of open folders, made from the ones that survived; the caller's
    // set is compared separately below.
    EXPECT_EQ(list->filterState().expandedPaths, (std::set { at("Sources"), at("Sources/Views") }));
    EXPECT_TRUE(list->filteredOutline()->isExpanded(list->filteredModel().indexOf(at("Sources/Views"))));
    EXPECT_TRUE(list->filterState().selection.empty());
    EXPECT_EQ(rig.selected.value(), (std::set { at("README.md") })) << "a keystroke keeps the full selection";

    // Choosing the deep file selects it alone and opens both its folders.
    const QModelIndex row = list->filteredModel().indexOf(at("Sources/Views/Row.swift"));
    // Selects the way a plain click would: the old selection is replaced and the whole row is
    // taken.
    list->filteredOutline()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(rig.selected.value(), (std::set { at("Sources/Views/Row.swift") }));
    EXPECT_EQ(rig.expanded.value(), (std::set { at("Sources"), at("Sources/Views") }));

    // Deselecting in the filtered outline leaves the selection.
    list->filteredOutline()->selectionModel()->clearSelection();
    EXPECT_EQ(rig.selected.value(), (std::set { at("Sources/Views/Row.swift") }));

    // The next keystroke clears the filtered selection again.
    list->setQuery("Row");
    EXPECT_TRUE(list->filterState().selection.empty());

    // Only the empty query ends filtering, and the full outline must then show the file chosen
    // while filtering, not the README.md selected at the start.
    list->setQuery("");
    EXPECT_FALSE(list->isFiltering());
    const auto selectedRows = list->fullOutline()->selectionModel()->selectedRows();
    ASSERT_EQ(selectedRows.size(), 1);
    EXPECT_EQ(list->fullModel().node(selectedRows[0])->path(), at("Sources/Views/Row.swift"));
}

TEST(FileList, ShowsNoFilesWhateverTheQueryAndSelectingATopLevelFileOpensNothing)
{
    test::DrainEventsAtEnd drain;
    ListRig empty({});
    // QStackedWidget makes itself the parent of its pages, which is what the casts below rely on;
    // the placeholder must remain a direct page of it.
    auto* pages = empty.list->noFilesPlaceholder()->parentWidget();
    EXPECT_EQ(static_cast<QStackedWidget*>(pages)->currentWidget(), empty.list->noFilesPlaceholder());
    // With no root files a query must not switch to another page, because there was nothing to
    // filter.
    empty.list->setQuery("x");
    EXPECT_EQ(static_cast<QStackedWidget*>(pages)->currentWidget(), empty.list->noFilesPlaceholder());

    ListRig rig(sampleTree());
    rig.list->setQuery("READ");
    const QModelIndex row = rig.list->filteredModel().indexOf(at("README.md"));
    rig.list->filteredOutline()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(rig.selected.value(), (std::set { at("README.md") }));
    // README.md has no parent folder, so choosing it adds nothing to the caller's open folders.
    EXPECT_TRUE(rig.expanded.value().empty());
}

TEST(FileList, OpeningAndClosingAFolderInTheOutlineChangesOnlyItsOwnMembershipOfTheCallersSet)
{
    test::DrainEventsAtEnd drain;
    ListRig rig(sampleTree());
    // Set before the observer is attached, so the count covers just the writes that the outline
    // causes.
    rig.expanded.set({ at("Empty") });
    rig.list->show();
    test::drainEvents();
    int writes = 0;
    const auto watch = rig.expanded.observe([&](const std::set<TestPath>&) { ++writes; });
    auto* outline = rig.list->fullOutline();
    const QModelIndex sources = rig.list->fullModel().indexOf(at("Sources"));
    const QModelIndex views = rig.list->fullModel().indexOf(at("Sources/Views"));

    outline->expand(sources);
    EXPECT_EQ(rig.expanded.value(), (std::set { at("Empty"), at("Sources") }));
    outline->expand(views);
    EXPECT_EQ(rig.expanded.value(), (std::set { at("Empty"), at("Sources"), at("Sources/Views") }));
    // Removes Sources and nothing else. Together with the two expansions this makes three writes.
    outline->collapse(sources);
    EXPECT_EQ(rig.expanded.value(), (std::set { at("Empty"), at("Sources/Views") })) << "an inner folder keeps its own state";
    EXPECT_EQ(writes, 3);
    // A folder the set already holds open is not written again.
    outline->expand(rig.list->fullModel().indexOf(at("Empty")));
    EXPECT_EQ(writes, 3);
}

TEST(FileList, KeepsFoldersClosedForOneTurnWhenShownWithASelection)
{
    test::DrainEventsAtEnd drain;
    ListRig rig(sampleTree());
    rig.expanded.set({ at("Sources") });
    rig.selected.set({ at("Sources/App.swift") });
    rig.list->show();
    const QModelIndex sources = rig.list->fullModel().indexOf(at("Sources"));
    // Has to be read before the drain: the set already holds Sources, but with a selection present
    // the outline opens it one turn later.
    EXPECT_FALSE(rig.list->fullOutline()->isExpanded(sources));
    test::drainEvents();
    EXPECT_TRUE(rig.list->fullOutline()->isExpanded(sources));

    ListRig unselected(sampleTree());
    unselected.expanded.set({ at("Sources") });
    unselected.list->show();
    // Without a selection there is nothing to wait for, so the folder is open with no drain after
    // show.
    EXPECT_TRUE(unselected.list->fullOutline()->isExpanded(unselected.list->fullModel().indexOf(at("Sources"))));
}

// Calls the outline's hooks directly in place of real drag events. A hook passes the data through
// the reader, then turns the row into a target path or the root, and the coordinator holds the
// result that the highlights and the stream are checked against.
TEST(FileList, DragsTargetTheRowsFolderAndDropsReachTheCoordinator)
{
    test::DrainEventsAtEnd drain;
    ManualClock clock;
    Coordinator coordinator(clock);
    ListRig rig(sampleTree());
    rig.expanded.set({ at("Sources"), at("Sources/Views") });
    auto* outline = rig.list->fullOutline();
    QMimeData urls;
    urls.setUrls({ QUrl::fromLocalFile("/tmp/picture.png") });
    QMimeData text;
    text.setText("hello");
    // Returns an empty vector for data without URLs, which makes the outline refuse the plain text
    // below.
    const auto reader = [](const QMimeData& data) {
        std::vector<QUrl> found;
        for (const QUrl& url : data.urls())
            found.push_back(url);
        return found;
    };

    // Without a coordinator nothing is taken.
    EXPECT_FALSE(outline->hooks.dragMoved(rig.list->fullModel().indexOf(at("Sources")), urls));

    rig.list->setDropCoordinator(&coordinator, reader);
    EXPECT_FALSE(outline->hooks.dragMoved(rig.list->fullModel().indexOf(at("Sources")), text));
    // Over a file row the drag targets the file's folder.
    EXPECT_TRUE(outline->hooks.dragMoved(rig.list->fullModel().indexOf(at("Sources/Views/Row.swift")), urls));
    EXPECT_EQ(coordinator.targetPath().value(), at("Sources/Views"));
    // Rows have a highlight only inside the target's block: the folder is the target, List.swift
    // closes the block with rounded bottom corners, and README.md lies outside.
    const auto highlight = outline->hooks.highlight(rig.list->fullModel().indexOf(at("Sources/Views")));
    ASSERT_TRUE(highlight);
    EXPECT_TRUE(highlight->isTarget);
    const auto last = outline->hooks.highlight(rig.list->fullModel().indexOf(at("Sources/Views/List.swift")));
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->isTarget);
    EXPECT_TRUE(last->roundsBottom);
    EXPECT_FALSE(outline->hooks.highlight(rig.list->fullModel().indexOf(at("README.md"))));

    // A top-level file row reaches the list itself.
    EXPECT_TRUE(outline->hooks.dragMoved(rig.list->fullModel().indexOf(at("README.md")), urls));
    EXPECT_FALSE(coordinator.targetPath().value());
    EXPECT_TRUE(coordinator.isTargetingRoot());

    auto drops = std::make_shared<std::vector<Coordinator::Drop>>();
    auto* stream = &coordinator.drops();
    TaskHandle taking([stream, drops](std::stop_token stop) { return collectDrops(stream, drops, stop); });
    // The drag has to come first so that there is a target for the accepted drop to clear, along
    // with the container flag left by the README.md row.
    EXPECT_TRUE(outline->hooks.dragMoved(rig.list->fullModel().indexOf(at("Sources")), urls));
    EXPECT_TRUE(outline->hooks.dropped(rig.list->fullModel().indexOf(at("Sources")), urls));
    ASSERT_TRUE(test::spinUntil([&] { return drops->size() == 1; }));
    EXPECT_EQ(drops->front().directoryPath, at("Sources"));
    EXPECT_FALSE(coordinator.isTargetingRoot());

    // While filtering every drag goes to the root.
    rig.list->setQuery("Row");
    EXPECT_TRUE(rig.list->filteredOutline()->hooks.dragMoved(rig.list->filteredModel().indexOf(at("Sources/Views")), urls));
    EXPECT_TRUE(coordinator.isTargetingRoot());
    EXPECT_TRUE(rig.list->filteredOutline()->hooks.dropped({}, urls));
    // The same vector still holds the first drop, so the second one brings it to two.
    ASSERT_TRUE(test::spinUntil([&] { return drops->size() == 2; }));
    EXPECT_EQ(drops->back().directoryPath, std::nullopt);
}

} // namespace
} // namespace vorlix
