// The project browser's model: its entries, the sort comparator with every tie-break, the
// multi-selection's click rules and the three list settings, over a controller that holds the
// states a test gives it.
#include "App/Home/ProjectListSettings.h"
#include "App/Home/ProjectSortComparator.h"
#include "App/Home/SelectionTracker.h"
#include "App/Kit/ProjectListItem.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Support/AppServer/Settle.h"
#include "Support/AppServer/UnreachableClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::projectBrowserModelTests {
namespace {

using test::settle;
using test::UnreachableClient;

// Checks how project list entries are sorted, named, stored as settings and selected by clicks.
// The rig writes project states straight into an offline controller and returns list items that
// refer to them, so names and dates are looked up in the controller at each use. Classic items
// carry their own data instead. The sorting tests compare each result with a written-out order or
// with a second way of sorting the same input. The selection tests need no controller: they click
// on entries A to E and pass in the function that tells which entries lie between two others.
struct Rig : test::OfflineControllerRig {
    ProjectListItem agent(const std::string& id, std::optional<std::string> name, std::optional<double> updatedAt,
        std::optional<SupportedPlatforms> platforms = std::nullopt)
    {
        auto state = std::make_shared<AgentProjectState>();
        state->projectName.set(std::move(name));
        // A missing date is left unset rather than set to zero, which would sort as a real date.
        if (updatedAt)
            state->projectUpdatedAt.set(Date(*updatedAt));
        state->listSupportedPlatforms.set(platforms);
        // States are keyed by id, so a second call with the same id replaces the first state, also
        // for items already handed out.
        controller->statesByID.mutate([&](auto& states) { states[AgentProject::ID(id)] = state; });
        return ProjectListItem::agent(AgentProject::ID(id), *controller);
    }
};

ProjectListItem classic(const std::string& id, const std::string& name, double updatedAt)
{
    // Name and date travel inside the item, so it can be compared without a controller. It has no
    // platforms, which puts it last in either platform order.
    ClassicProject project;
    project.id = ClassicProject::ID(id);
    project.name = name;
    project.updatedAt = Date(updatedAt);
    return ProjectListItem::classic(project);
}

ProjectListEntryID entry(const std::string& id)
{
    return { ProjectReference(AgentProject::ID(id)) };
}

TEST(ProjectSortComparator, SortsByEachPropertyAndOrderWithEveryTieBreak)
{
    Rig rig;
    // The flags stand for iPhone, iPad, Mac and watch, in that order.
    const SupportedPlatforms iPhone(true, false, false, false), iPhoneAndIPad(true, true, false, false), watch(false, false, false, true),
        mac(false, false, true, false);
    // Input order matters only where two entries tie completely (the two twins by platforms).
    const std::vector<ProjectListItem> items {
        classic("c-alpha", "Alpha", 300),
        rig.agent("gamma", "Gamma", 500, iPhoneAndIPad),
        rig.agent("delta", "Delta", std::nullopt, watch),
        rig.agent("twin-old", "Twin", 50, iPhone),
        rig.agent("p10", "Project 10", 100, mac),
        classic("c-beta", "beta", 300),
        rig.agent("p2", "project 2", 200, iPhone),
        rig.agent("twin-new", "Twin", 400, iPhone),
    };
    // Classic projects are shown by name and agent projects by id, because the two agent projects
    // named Twin could not be told apart otherwise.
    const auto names = [&](const std::vector<ProjectListItem>& sorted) {
        std::vector<std::string> shown;
        for (const auto& item : sorted)
            shown.push_back(item.id().project.classicProjectID() ? item.name(rig.controller.get()) : item.agentProjectID()->rawValue());
        return shown;
    };
    // Reversing turns only the main key: Alpha and beta share date 300 and stay A to Z in both
    // date orders, and twin-new stays ahead of twin-old in both name orders. Undated and
    // platformless entries stay last too. The platform key is more than a count, since gamma with
    // iPhone and iPad comes before delta with watch alone and p10 with Mac alone. The twins tie on
    // platforms and name, so twin-old leads as it does in the input.
    const struct {
        ProjectListSortProperty property;
        ProjectListSortOrder order;
        std::vector<std::string> expected;
    } cases[] = {
        // Newest first, undated last, equal dates by name.
        { ProjectListSortProperty::updatedAt, ProjectListSortOrder::natural,
            { "gamma", "twin-new", "Alpha", "beta", "p2", "p10", "twin-old", "delta" } },
        // Oldest first, and the undated one still last.
        { ProjectListSortProperty::updatedAt, ProjectListSortOrder::reversed,
            { "twin-old", "p10", "p2", "Alpha", "beta", "twin-new", "gamma", "delta" } },
        // Case ignored, numbers by value, equal names newer first.
        { ProjectListSortProperty::name, ProjectListSortOrder::natural,
            { "Alpha", "beta", "delta", "gamma", "p2", "p10", "twin-new", "twin-old" } },
        { ProjectListSortProperty::name, ProjectListSortOrder::reversed,
            { "twin-new", "twin-old", "p10", "p2", "gamma", "delta", "beta", "Alpha" } },
        // Fewest platforms first, classic projects (none) last, ties by name A to Z.
        { ProjectListSortProperty::platforms, ProjectListSortOrder::natural,
            { "p2", "twin-old", "twin-new", "gamma", "delta", "p10", "Alpha", "beta" } },
        { ProjectListSortProperty::platforms, ProjectListSortOrder::reversed,
            { "p10", "delta", "gamma", "p2", "twin-old", "twin-new", "Alpha", "beta" } },
    };
    for (const auto& c : cases) {
        const auto comparator = ProjectSortComparator::fromSettings(c.property, c.order, rig.controller.get());
        // Each case sorts a fresh copy, because the twins' expected order by platforms depends on
        // the input order.
        auto byKeys = items;
        comparator.sort(byKeys);
        EXPECT_EQ(names(byKeys), c.expected) << rawValue(c.property) << " " << rawValue(c.order);
        // Comparing pair by pair gives the same order as the keys computed once.
        auto byPairs = items;
        // A negative result means that a goes first, which gives the strict less-than the
        // algorithm needs. std::sort would not do, since it may swap entries that tie completely.
        std::stable_sort(byPairs.begin(), byPairs.end(), [&](const auto& a, const auto& b) { return comparator.compare(a, b) < 0; });
        EXPECT_EQ(names(byPairs), c.expected) << rawValue(c.property) << " " << rawValue(c.order) << " pair by pair";
    }
}

// Dates and platforms are sorted by numbers made once; these are the values at which numbers
// and the pairwise comparison could part: signed zeros, an infinite date against none, a date
// that is not a number, equal dates under names that differ only by accents or case.
TEST(ProjectSortComparator, NumberKeysOrderAsThePairwiseComparisonAtTheirEdges)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const SupportedPlatforms iPhone(true, false, false, false);
    // Each row aims at one way a number key could go wrong. -0.0 and 0.0 are equal but differ in
    // their bits, so these two must fall back to the name and give a, b. An undated project needs
    // a key apart from any real date, since early at minus infinity still comes before none.
    // Ordering comparisons with not-a-number are false, so a plain less-than would give the sort
    // no valid order; here such a date counts as newest.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::optional<double>>> projects;
        std::vector<std::string> newestFirst;
    } cases[] = {
        { "signed zeros tie, then by name", { { "b", -0.0 }, { "a", 0.0 }, { "c", 1 } }, { "c", "a", "b" } },
        { "an infinite date is a date", { { "none", std::nullopt }, { "far", infinity }, { "early", -infinity } }, { "far", "early", "none" } },
        { "accents and case only on a tie", { { "Émile", 5 }, { "emile", 5 }, { "Eve", 5 }, { "Abel", 4 } }, { "emile", "Émile", "Eve", "Abel" } },
        { "a date that is not a number", { { "x", notANumber }, { "y", 3 }, { "z", std::nullopt } }, { "x", "y", "z" } },
    };
    for (const auto& c : cases) {
        Rig rig;
        std::vector<ProjectListItem> items;
        // The name doubles as the id, so names must differ within a row. All projects get the same
        // platforms, which makes every platform comparison a tie settled by name.
        for (const auto& [name, date] : c.projects)
            items.push_back(rig.agent(name, name, date, iPhone));
        const auto names = [&](const std::vector<ProjectListItem>& sorted) {
            std::vector<std::string> shown;
            for (const auto& item : sorted)
                shown.push_back(item.name(rig.controller.get()));
            return shown;
        };
        // All four combinations are checked for agreement between the two ways of sorting; only
        // the natural date order has a list written out in the table.
        for (auto property : { ProjectListSortProperty::updatedAt, ProjectListSortProperty::platforms })
            for (auto order : { ProjectListSortOrder::natural, ProjectListSortOrder::reversed }) {
                const auto comparator = ProjectSortComparator::fromSettings(property, order, rig.controller.get());
                auto byKeys = items;
                comparator.sort(byKeys);
                auto byPairs = items;
                std::stable_sort(byPairs.begin(), byPairs.end(), [&](const auto& a, const auto& b) { return comparator.compare(a, b) < 0; });
                EXPECT_EQ(names(byKeys), names(byPairs)) << c.what << " " << rawValue(property) << " " << rawValue(order);
                if (property == ProjectListSortProperty::updatedAt && order == ProjectListSortOrder::natural) {
                    EXPECT_EQ(names(byKeys), c.newestFirst) << c.what;
                }
            }
    }
}

TEST(ProjectSortComparator, DirectionsMapBothWaysAndTheControllerTakesNoPartInEquality)
{
    Rig rig;
    using P = ProjectListSortProperty;
    using O = ProjectListSortOrder;
    // Natural means A to Z for names but newest first for dates, so the same stored order maps to
    // opposite directions.
    EXPECT_EQ(ProjectSortComparator::effectiveOrder(P::name, O::natural), SortOrder::forward);
    EXPECT_EQ(ProjectSortComparator::effectiveOrder(P::platforms, O::reversed), SortOrder::reverse);
    EXPECT_EQ(ProjectSortComparator::effectiveOrder(P::updatedAt, O::natural), SortOrder::reverse);
    EXPECT_EQ(ProjectSortComparator::effectiveOrder(P::updatedAt, O::reversed), SortOrder::forward);
    for (auto property : { P::name, P::platforms, P::updatedAt })
        for (auto order : { O::natural, O::reversed })
            EXPECT_EQ(ProjectSortComparator::storedOrder(property, ProjectSortComparator::effectiveOrder(property, order)), order);
    // These two differ in the controller pointer alone. Their hashes have to agree as well,
    // because equal keys with unequal hashes would break unordered containers.
    const ProjectSortComparator withController { P::name, SortOrder::forward, rig.controller.get() };
    const ProjectSortComparator without { P::name, SortOrder::forward, nullptr };
    EXPECT_EQ(withController, without);
    EXPECT_EQ(std::hash<ProjectSortComparator>()(withController), std::hash<ProjectSortComparator>()(without));
    EXPECT_NE(withController, (ProjectSortComparator { P::name, SortOrder::reverse, nullptr }));

    // Without a controller an agent project has no name or date: after every dated entry.
    const auto dated = classic("c", "Zed", 10);
    const auto unknown = ProjectListItem { ProjectListItem::Agent { AgentProject::ID("a"), ProjectReference(AgentProject::ID("a")) } };
    // Negative in both orders: the direction of the dates does not apply to an entry without one.
    EXPECT_TRUE(ProjectSortComparator::fromSettings(P::updatedAt, O::natural, nullptr).compare(dated, unknown) < 0);
    EXPECT_TRUE(ProjectSortComparator::fromSettings(P::updatedAt, O::reversed, nullptr).compare(dated, unknown) < 0);
}

TEST(ProjectListItem, NamesDatesAndIdentitiesOfEntries)
{
    Rig rig;
    const auto known = rig.agent("a", "Named", 5);
    EXPECT_EQ(known.name(rig.controller.get()), "Named");
    EXPECT_EQ(known.updatedAt(rig.controller.get()), Date(5));
    EXPECT_FALSE(known.isGitHubImported(rig.controller.get()));
    // The controller names a project it does not know, or one without a name, "Project".
    const auto unnamed = rig.agent("b", std::nullopt, std::nullopt);
    // This id was never put into the controller, unlike b, which has a state without a name. Both
    // end up with the same fallback name.
    const ProjectListItem unknown { ProjectListItem::Agent { AgentProject::ID("gone"), ProjectReference(AgentProject::ID("gone")) } };
    EXPECT_EQ(unnamed.name(rig.controller.get()), "Project");
    EXPECT_EQ(unknown.name(rig.controller.get()), "Project");
    EXPECT_EQ(unknown.updatedAt(rig.controller.get()), std::nullopt);
    // Without a controller: nothing at all.
    EXPECT_EQ(known.name(nullptr), "");
    EXPECT_EQ(known.updatedAt(nullptr), std::nullopt);

    // The state changes after known was made, and known shows it at once, because the item asks
    // the controller each time instead of keeping a copy.
    rig.controller->projectList().state(AgentProject::ID("a"))->githubImportID.set(GitHubImport::ID("import-1"));
    EXPECT_TRUE(known.isGitHubImported(rig.controller.get()));
    EXPECT_FALSE(known.isGitHubImported(nullptr));
    EXPECT_FALSE(classic("c", "Classic", 1).isGitHubImported(rig.controller.get()));

    // Identity is the reference alone.
    auto renamed = classic("c", "Other name", 99);
    EXPECT_EQ(renamed.id(), classic("c", "Classic", 1).id());
    EXPECT_EQ(renamed.id(), (ProjectListEntryID { ProjectReference(ClassicProject::ID("c")) }));
    // Same id text, but one reference is classic and the other an agent project, so they must not
    // be equal.
    EXPECT_NE(classic("c", "x", 1).id(), entry("c"));
    EXPECT_EQ(known.id(), entry("a"));

    // A controller of another machine refers to its projects remotely.
    const ServerIdentity other = ServerIdentity::Bonjour { "mac-2" };
    auto remote = AgentProjectController::make(std::make_shared<UnreachableClient>(), other);
    settle();
    EXPECT_EQ(ProjectListItem::agent(AgentProject::ID("a"), *remote).id().project, ProjectReference(ProjectReference::Remote { AgentProject::ID("a"), other }));

    EXPECT_EQ(FocusValue::grid(), FocusValue::grid());
    EXPECT_EQ(FocusValue::project(entry("a")), FocusValue::project(entry("a")));
    EXPECT_NE(FocusValue::project(entry("a")), FocusValue::grid());
    EXPECT_NE(FocusValue::project(entry("a")), FocusValue::project(entry("b")));
    remote.reset();
    settle();
}

TEST(ProjectListSettings, PersistByRawValueAndReadUnknownTextAsTheDefault)
{
    auto defaults = UserDefaults::makeInMemory();
    using namespace SettingsKeys;
    EXPECT_EQ(settingValue<ProjectListDisplayModeSetting>(*defaults), ProjectListDisplayMode::grid);
    EXPECT_EQ(settingValue<ProjectListSortPropertySetting>(*defaults), ProjectListSortProperty::updatedAt);
    EXPECT_EQ(settingValue<ProjectListSortOrderSetting>(*defaults), ProjectListSortOrder::natural);

    setSettingValue<ProjectListDisplayModeSetting>(*defaults, ProjectListDisplayMode::list);
    setSettingValue<ProjectListSortPropertySetting>(*defaults, ProjectListSortProperty::platforms);
    setSettingValue<ProjectListSortOrderSetting>(*defaults, ProjectListSortOrder::reversed);
    // These keys and texts are the stored format: renaming one would make settings saved earlier
    // read as the default.
    EXPECT_EQ(defaults->string("app.vorlix.HomeView.ProjectListDisplayMode"), "list");
    EXPECT_EQ(defaults->string("app.vorlix.ProjectList.SortProperty"), "platforms");
    EXPECT_EQ(defaults->string("app.vorlix.ProjectList.SortOrder"), "reversed");
    EXPECT_EQ(settingValue<ProjectListSortPropertySetting>(*defaults), ProjectListSortProperty::platforms);

    // The store held platforms before, so getting updatedAt shows that unknown text falls back to
    // the default, not to the last good value. The empty string counts as unknown too.
    for (const char* stored : { "Name", "updated_at", "" }) {
        defaults->set("app.vorlix.ProjectList.SortProperty", UserDefaults::Value(std::string(stored)));
        EXPECT_EQ(settingValue<ProjectListSortPropertySetting>(*defaults), ProjectListSortProperty::updatedAt) << stored;
    }
    defaults->set("app.vorlix.HomeView.ProjectListDisplayMode", UserDefaults::Value(std::string("table")));
    EXPECT_EQ(settingValue<ProjectListDisplayModeSetting>(*defaults), ProjectListDisplayMode::grid);
}

// Entries A to E in display order.
SelectionTracker::Selection displayedRange(const ProjectListEntryID& start, const ProjectListEntryID& end)
{
    static const std::vector<std::string> order { "A", "B", "C", "D", "E" };
    const auto at = [&](const ProjectListEntryID& id) {
        for (std::size_t i = 0; i < order.size(); ++i)
            if (entry(order[i]) == id)
                return std::optional<std::size_t>(i);
        return std::optional<std::size_t>();
    };
    // If either entry is not displayed there is no run between them, and the result is just the
    // end entry.
    const auto from = at(start), to = at(end);
    if (!from || !to)
        return { end };
    SelectionTracker::Selection range;
    // Both ends are included and may come in either order: B as start and A as end gives indices 1
    // and 0, so the loop runs from 0 to 1 and yields A and B.
    for (auto i = std::min(*from, *to); i <= std::max(*from, *to); ++i)
        range.insert(entry(order[i]));
    return range;
}

SelectionTracker::Selection entries(std::initializer_list<const char*> ids)
{
    SelectionTracker::Selection set;
    for (const char* id : ids)
        set.insert(entry(id));
    return set;
}

TEST(SelectionTracker, ClicksOnSelectionsOfNoneOneAndThree)
{
    enum class Click { plain, command, shift, shiftCommand };
    struct Start {
        SelectionTracker::Selection set;
        std::optional<std::string> primary, anchor;
    };
    const Start none { {}, std::nullopt, std::nullopt };
    const Start one { entries({ "B" }), "B", "B" };
    // Primary C and anchor B differ, so a case can tell which one a shift click runs from: shift
    // on E has to give B to E, where starting at the primary would leave B out.
    const Start three { entries({ "B", "C", "D" }), "C", "B" };
    // Traced from three: command on C removes it and leaves B and D with the anchor at B. Shift on
    // A replaces the whole selection with the run from B to A, while shift-command keeps C and D
    // as well. In the expected primary and anchor, nullopt means there must be none, whereas an
    // empty string accepts any selected entry.
    const struct {
        const char* name;
        Start start;
        Click click;
        const char* clicked;
        SelectionTracker::Selection selected;
        // Empty: any selected entry will do.
        std::optional<std::string> primary, anchor;
    } cases[] = {
        { "plain on none", none, Click::plain, "D", entries({ "D" }), "D", "D" },
        { "command on none", none, Click::command, "D", entries({ "D" }), "D", "D" },
        { "shift on none starts at the clicked entry", none, Click::shift, "D", entries({ "D" }), "D", "D" },
        { "shift-command on none", none, Click::shiftCommand, "D", entries({ "D" }), "D", "D" },
        { "plain on one", one, Click::plain, "D", entries({ "D" }), "D", "D" },
        { "command adds", one, Click::command, "D", entries({ "B", "D" }), "D", "D" },
        { "command on the only entry empties", one, Click::command, "B", {}, std::nullopt, std::nullopt },
        { "shift runs from the anchor", one, Click::shift, "D", entries({ "B", "C", "D" }), "D", "B" },
        { "shift-command on one", one, Click::shiftCommand, "D", entries({ "B", "C", "D" }), "D", "B" },
        { "plain on three leaves one", three, Click::plain, "C", entries({ "C" }), "C", "C" },
        { "command removes the primary", three, Click::command, "C", entries({ "B", "D" }), "", "B" },
        { "shift replaces the run", three, Click::shift, "A", entries({ "A", "B" }), "A", "B" },
        { "shift-command adds the run", three, Click::shiftCommand, "A", entries({ "A", "B", "C", "D" }), "A", "B" },
        { "shift past the end", three, Click::shift, "E", entries({ "B", "C", "D", "E" }), "E", "B" },
    };
    const auto optionalEntry = [](const std::optional<std::string>& id) { return id ? std::optional(entry(*id)) : std::nullopt; };
    for (const auto& c : cases) {
        SelectionTracker tracker;
        tracker.setSelection(c.start.set, optionalEntry(c.start.primary), optionalEntry(c.start.anchor));
        const bool extend = c.click == Click::shift || c.click == Click::shiftCommand;
        const bool toggle = c.click == Click::command || c.click == Click::shiftCommand;
        // The tracker is given no display order of its own; displayedRange supplies the entries
        // between the anchor and the clicked one.
        tracker.handleClick(entry(c.clicked), extend, toggle, displayedRange);
        EXPECT_EQ(tracker.selectedProjects(), c.selected) << c.name;
        for (const auto& [expected, actual, what] : { std::tuple { c.primary, tracker.primarySelection(), "primary" },
                 std::tuple { c.anchor, tracker.anchorSelection(), "anchor" } }) {
            if (expected && expected->empty()) {
                ASSERT_TRUE(actual) << c.name << " " << what;
                EXPECT_TRUE(c.selected.contains(*actual)) << c.name << " " << what;
            } else {
                EXPECT_EQ(actual, optionalEntry(expected)) << c.name << " " << what;
            }
        }
    }
}

TEST(SelectionTracker, KeepsTheAnchorAcrossShiftClicksAndTellsOnlyOfRealChanges)
{
    SelectionTracker tracker;
    int selectionChanges = 0, primaryChanges = 0, anchorChanges = 0;
    const auto watchSelection = tracker.selectedProjectsChanges().observe([&](auto) { ++selectionChanges; });
    const auto watchPrimary = tracker.primarySelectionChanges().observe([&](auto) { ++primaryChanges; });
    const auto watchAnchor = tracker.anchorSelectionChanges().observe([&](auto) { ++anchorChanges; });

    // The first click selects A alone and sets the anchor; shift on C widens the selection to A,
    // B, C; shift on B shrinks it to A, B. Each shift run starts at A again, not at the entry
    // clicked last.
    tracker.handleClick(entry("A"), false, false, displayedRange);
    tracker.handleClick(entry("C"), true, false, displayedRange);
    tracker.handleClick(entry("B"), true, false, displayedRange);
    EXPECT_EQ(tracker.selectedProjects(), entries({ "A", "B" }));
    EXPECT_EQ(tracker.primarySelection(), entry("B"));
    EXPECT_EQ(tracker.anchorSelection(), entry("A"));
    // One change in three clicks: the first click set the anchor. The count also shows that
    // observing does not report the starting value.
    EXPECT_EQ(anchorChanges, 1);

    // Setting the very state the tracker already has must notify nobody, so the sum of the three
    // counters stays the same.
    const int before = selectionChanges + primaryChanges + anchorChanges;
    tracker.setSelection(entries({ "A", "B" }), entry("B"), entry("A"));
    EXPECT_EQ(selectionChanges + primaryChanges + anchorChanges, before);

    // A requested primary that is not selected is ignored; deleting the primary moves it.
    tracker.setSelection(entries({ "A" }), entry("E"));
    // E is not in the new selection and the old primary B has left it, so the primary becomes A,
    // the only entry there is. No anchor was given, and it ends on A too.
    EXPECT_EQ(tracker.primarySelection(), entry("A"));
    EXPECT_EQ(tracker.anchorSelection(), entry("A"));
    // An empty selection clears primary and anchor, so neither can point at an entry that is no
    // longer selected.
    tracker.setSelection({});
    EXPECT_TRUE(tracker.selectedProjects().empty());
    EXPECT_EQ(tracker.primarySelection(), std::nullopt);
    EXPECT_EQ(tracker.anchorSelection(), std::nullopt);
}

} // namespace
} // namespace vorlix::projectBrowserModelTests
