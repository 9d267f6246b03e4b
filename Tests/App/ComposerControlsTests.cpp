// The composer's bar controls, its drawer and the new-project screen, offscreen, over the
// project-state manager alone.
#include "AI/Model/DefaultAgentModelPreference.h"
#include "App/Composer/AgentModelPickerControl.h"
#include "App/Composer/ControlBarButtons.h"
#include "App/Composer/InputFieldDrawer.h"
#include "App/NewProject/NewProjectView.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Session/Session.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Family = AIModel::Family;

// A model picker in a shown window over in-memory settings, so no stored preference of the machine
// leaks in. Families the control asks to apply are only recorded, not written back to the
// settings.
struct Picker {
    std::shared_ptr<UserDefaults> defaults = UserDefaults::makeInMemory();
    std::vector<Family> applied;
    QWidget window;
    // Owned by the window through Qt's parent link. The window is declared after the settings and
    // the list, so it deletes the control while both still exist.
    AgentModelPickerControl* control;

    explicit Picker(std::optional<std::string> stored = std::nullopt)
    {
        if (stored)
            defaults->set(DefaultAgentModelPreference::key, *stored);
        control = new AgentModelPickerControl(24, 6, defaults, [this](Family family) { applied.push_back(family); }, &window);
        window.show();
    }
    // Asks about the offered families only, in section order. A current family that has no row,
    // such as Haiku, therefore gives an empty list.
    std::vector<Family> checkedRows()
    {
        std::vector<Family> checked;
        for (const auto& section : AgentModelPickerControl::sections)
            for (const auto family : section.families)
                if (control->rowIsChecked(family))
                    checked.push_back(family);
        return checked;
    }
};

TEST(AgentModelPicker, TheTriggerAndTheCheckMarkFollowTheLockedFamilyElseTheStoredOne)
{
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::optional<Family> locked;
        QString trigger;
        std::vector<Family> checked;
    };
    // The locked family comes first, then the stored one, then Sonnet. With gpt5_4 stored and Opus
    // locked the trigger reads Opus 4.7 and only Opus is checked; the unknown gpt-9 falls through
    // to Sonnet.
    const Case cases[] {
        { "nothing stored", std::nullopt, std::nullopt, "Sonnet 4.6", { Family::sonnet } },
        { "stored GPT 5.4", "gpt5_4", std::nullopt, "GPT 5.4", { Family::gpt5_4 } },
        { "a continued Opus conversation wins", "gpt5_4", Family::opus, "Opus 4.7", { Family::opus } },
        { "Haiku is shown but offered nowhere", std::nullopt, Family::haiku, "Haiku 4.5", {} },
        { "stored Haiku", "haiku", std::nullopt, "Haiku 4.5", {} },
        { "a text that names no family", "gpt-9", std::nullopt, "Sonnet 4.6", { Family::sonnet } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picker p(c.stored);
        // An empty optional means no lock, which leaves the choice to the stored default.
        p.control->setLockedFamily(c.locked);
        EXPECT_EQ(p.control->triggerText(), c.trigger);
        EXPECT_FALSE(p.control->isShowingPicker());
        QTest::mouseClick(p.control->trigger(), Qt::LeftButton);
        ASSERT_TRUE(p.control->isShowingPicker());
        EXPECT_EQ(p.control->rows().size(), 4u) << "two rows per agent";
        EXPECT_EQ(p.checkedRows(), c.checked);
    }
    EXPECT_EQ(AgentModelPickerControl::sections[0].title, "Claude Code");
    EXPECT_EQ(AgentModelPickerControl::sections[1].title, "Codex");
    EXPECT_EQ(AgentModelPickerControl::costMark(Family::opus), "$$");
    EXPECT_EQ(AgentModelPickerControl::costMark(Family::gpt5_4), "$");
}

TEST(AgentModelPicker, ChoosingARowClosesThePopoverAndAppliesOnlyAnotherFamily)
{
    Picker p;
    p.control->togglePicker();
    // Nothing is stored, so Sonnet is the current family and choosing it must not reach the apply
    // callback.
    p.control->choose(Family::sonnet);
    QApplication::processEvents();
    EXPECT_FALSE(p.control->isShowingPicker());
    EXPECT_TRUE(p.applied.empty()) << "the current row only closes the popover";

    p.control->togglePicker();
    // Kept in a local, so the iterators of the search and the comparison with end() belong to the
    // same list.
    auto rows = p.control->rows();
    const auto gpt = std::find_if(rows.begin(), rows.end(), [](auto* row) { return row->accessibleName() == QStringLiteral("GPT 5.5"); });
    ASSERT_NE(gpt, rows.end());
    QTest::mouseClick(*gpt, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(p.control->isShowingPicker());
    // Exactly one entry: the earlier choice of Sonnet added nothing.
    EXPECT_EQ(p.applied, std::vector<Family> { Family::gpt5_5 });

    // The trigger follows the stored default as it changes.
    p.defaults->set(DefaultAgentModelPreference::key, std::string("opus"));
    // Read without running the event loop, so the control has to update its trigger while the
    // setting is being written.
    EXPECT_EQ(p.control->triggerText(), QStringLiteral("Opus 4.7"));
}

TEST(ControlBarButtons, HoverAndPressDecideTheBackgrounds)
{
    // The first argument is pressed, the second hovered. Hover alone gives 0.15 and a press gives
    // 0.25 whether or not the pointer is over the row.
    EXPECT_EQ(PopoverPickerRowButton::highlightOpacity(false, false), 0);
    EXPECT_EQ(PopoverPickerRowButton::highlightOpacity(false, true), 0.15);
    EXPECT_EQ(PopoverPickerRowButton::highlightOpacity(true, false), 0.25);
    EXPECT_EQ(PopoverPickerRowButton::highlightOpacity(true, true), 0.25) << "pressed wins over hovered";

    QWidget window;
    auto* button = new ControlBarHoverButton(6, &window);
    auto* label = new QLabel(QStringLiteral("Title"), button);
    button->row()->addWidget(label);
    window.show();
    EXPECT_EQ(button->targetBackgroundOpacity(), 0);
    // Hover is sent as events, because no real pointer moves over the window. sendEvent delivers
    // before it returns, so the target opacity can be read right away.
    QEvent enter(QEvent::HoverEnter);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(button->targetBackgroundOpacity(), 1);
    QEvent leave(QEvent::HoverLeave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->targetBackgroundOpacity(), 0);
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the label leaves the click to the button";
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    // The label is a child of the button, so its geometry is already in the button's coordinates.
    // The click lands where the label covers the button.
    QTest::mouseClick(button, Qt::LeftButton, {}, label->geometry().center());
    EXPECT_EQ(clicks, 1);
}

TEST(InputFieldDrawer, TheTopCornersShrinkWithTheWidthAndTheOutlineIsOpenAtTheBottom)
{
    // The radius is R * w / (w + 2R): for R 12 and width 100 that is 1200 / 124, about 9.68. With
    // both at 0 the divisor would be 0, which is why that case is checked on its own below.
    EXPECT_NEAR(InputFieldDrawer::cornerRadius(12, 100), 12.0 * 100 / 124, 1e-9);
    EXPECT_EQ(InputFieldDrawer::cornerRadius(12, 0), 0);
    EXPECT_EQ(InputFieldDrawer::cornerRadius(0, 100), 0);
    EXPECT_EQ(InputFieldDrawer::cornerRadius(0, 0), 0) << "nothing to measure keeps R, which is 0";

    struct Case {
        QRectF rect;
        qreal radius;
        qreal used;
    };
    // The used radius is the smallest of the wanted radius, the height and half the width. A 100
    // by 4 rectangle is limited to 4 by its height, a 20 by 40 one to 10 by its width, and 100 by
    // 40 has room for the full 12.
    for (const Case& c : { Case { QRectF(0, 0, 100, 4), 12, 4 }, Case { QRectF(0, 0, 20, 40), 12, 10 }, Case { QRectF(0, 0, 100, 40), 12, 12 } }) {
        SCOPED_TRACE(c.rect.width());
        const QPainterPath path = InputFieldDrawer::borderPath(c.rect, c.radius);
        // Up the left side, curves of the used radius at the top corners, down the right side;
        // Qt leaves out segments of no length.
        const auto passesThrough = [&](QPointF point) {
            // Looks at the path's stored elements, not at points along its segments. Asking for
            // the corner points this way does not depend on how many elements Qt kept.
            for (int i = 0; i < path.elementCount(); ++i)
                if (QPointF(path.elementAt(i)) == point)
                    return true;
            return false;
        };
        EXPECT_EQ(QPointF(path.elementAt(0)), c.rect.bottomLeft());
        EXPECT_TRUE(passesThrough(QPointF(c.rect.left(), c.rect.top() + c.used)));
        EXPECT_TRUE(passesThrough(QPointF(c.rect.left() + c.used, c.rect.top())));
        EXPECT_TRUE(passesThrough(QPointF(c.rect.right() - c.used, c.rect.top())));
        EXPECT_TRUE(passesThrough(QPointF(c.rect.right(), c.rect.top() + c.used)));
        // A closed path would end where it began, at the bottom left.
        EXPECT_EQ(path.currentPosition(), c.rect.bottomRight()) << "left open, no bottom edge";
    }
}

TEST(InputFieldDrawer, RowsShowTheirTextsAndButtonsInOrder)
{
    QWidget window;
    window.resize(360, 200);
    auto* drawer = new InputFieldDrawer(6, 8, &window);
    drawer->setGeometry(0, 0, 360, 160);
    // The two actions add different amounts, so the total tells which ran: 1 for the enabled
    // button alone, 11 if the disabled one ran as well.
    int runs = 0;
    const QString longLine = QStringLiteral("The build failed because a long line of compiler output did not fit anywhere at all");
    drawer->setRows({
        InputFieldDrawerContent { "first", "exclamationmark.triangle", longLine, QStringLiteral("A longer text that wraps over lines"),
            { { QStringLiteral("settings.retry"), false, [&] { ++runs; } }, { QStringLiteral("Later"), true, [&] { runs += 10; } } } },
        InputFieldDrawerContent { "second", "doc", QStringLiteral("Saved"), std::nullopt, {} },
    });
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(drawer->isVisible());
    EXPECT_EQ(drawer->panelRect().left(), 6 + 8) << "inset by the radius and the outer padding";
    const auto buttons = drawer->trailingButtons();
    // Both belong to the first row, in the order given; the second row has no actions and adds
    // none.
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("settings.retry")) << "titles are shown as they are";
    EXPECT_FALSE(buttons[1]->isEnabled());
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    const auto labels = drawer->findChildren<QLabel*>();
    // The label is found by its tooltip, which keeps the whole line, because its visible text has
    // been shortened.
    const auto primary = std::find_if(labels.begin(), labels.end(), [&](QLabel* label) { return label->toolTip() == longLine; });
    ASSERT_NE(primary, labels.end());
    EXPECT_TRUE((*primary)->text().endsWith(QChar(0x2026))) << "a long first line ends in an ellipsis";
    EXPECT_TRUE((*primary)->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Without rows the drawer hides itself; the caller does not have to.
    drawer->setRows({});
    EXPECT_FALSE(drawer->isVisible());
}

TEST(InputFieldDrawer, ABoldRunIsShownVerbatimAndKeepsItsWeightWhenCut)
{
    // The title holds a tag and an ampersand, so unescaped text would show up as italics or as a
    // broken entity. It is also long enough to be cut at the smaller width.
    const QString title = QStringLiteral("<i>Fix</i> & tidy the settings screen so that every row lines up with the others");
    QWidget window;
    auto* drawer = new InputFieldDrawer(6, 8, &window);
    drawer->setRows({ InputFieldDrawerContent {
        "restore", "clock", InputFieldDrawerText(QStringLiteral("Restored to ")).appendBold(title), std::nullopt, {} } });
    // At 1600 the whole title fits, at 340 it does not, so the same row is seen both whole and
    // cut.
    const struct {
        int width;
        bool cut;
    } widths[] { { 1600, false }, { 340, true } };
    for (const auto& c : widths) {
        window.resize(c.width, 120);
        drawer->setGeometry(0, 0, c.width, 100);
        window.show();
        QApplication::processEvents();
        const auto labels = drawer->findChildren<QLabel*>();
        // The accessible name holds the plain uncut text, so the search works at either width.
        const auto primary
            = std::find_if(labels.begin(), labels.end(), [&](QLabel* label) { return label->accessibleName().startsWith("Restored"); });
        ASSERT_NE(primary, labels.end());
        EXPECT_EQ((*primary)->accessibleName(), QStringLiteral("Restored to ") + title) << "the whole text, as it stands";
        const QString shown = (*primary)->text();
        EXPECT_TRUE(shown.contains(QStringLiteral("Restored to <b>&lt;i&gt;Fix&lt;/i&gt;"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("<i>"))) << "the title is never markup";
        EXPECT_EQ(shown.contains(QChar(0x2026)), c.cut) << c.width;
        if (c.cut) {
            // The ellipsis stands before the closing bold tag: the cut is made inside the bold
            // run, and the markup around it is still closed properly.
            EXPECT_TRUE(shown.endsWith(QString(QChar(0x2026)) + QStringLiteral("</b></span>"))) << shown.toStdString();
        } else {
            // Uncut, the bold run must hold the escaped title from end to end, including the
            // ampersand as an entity.
            EXPECT_TRUE(shown.contains(QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b>"))) << shown.toStdString();
        }
    }
}

using Choice = NewProjectPlatformChoice;
using Selection = NewProjectPlatformPicker::Selection;

// The order of the flags matters in the tables below: iPhone, iPad, Mac, watch.
SupportedPlatforms platforms(bool iPhone, bool iPad, bool mac, bool watch)
{
    return SupportedPlatforms(iPhone, iPad, mac, watch);
}

// Shortcuts come last and default to off, since just one case below needs them on.
SystemAdditions additions(bool widgets, bool live, bool controls, bool shortcuts = false)
{
    SystemAdditions value;
    value.widgets = widgets;
    value.liveActivities = live;
    value.controls = controls;
    value.shortcuts = shortcuts;
    return value;
}

// Live Activities and Controls need an iPhone or iPad, while widgets and shortcuts do not.
// Toggling a chip resolves a conflict by dropping the extensions; switching an extension on
// resolves it by adding iPhone.
TEST(NewProjectPlatformPicker, TogglingAndSwitchingKeepLiveActivitiesAndControlsWithIPhoneOrIPad)
{
    struct Toggle {
        const char* name;
        Selection before;
        Choice choice;
        Selection after;
    };
    // Taking iPhone away from iPhone and Mac leaves Mac alone, so Live Activities and Controls go
    // off while widgets and shortcuts stay. Taking away the very last chip is different: with no
    // platform selected the extensions are kept.
    const Toggle toggles[] {
        { "deselecting the last chip leaves the extensions", { platforms(true, false, false, false), additions(true, true, true) }, Choice::iPhone,
            { platforms(false, false, false, false), additions(true, true, true) } },
        { "iPad stays", { platforms(true, true, false, false), additions(false, true, true) }, Choice::iPhone,
            { platforms(false, true, false, false), additions(false, true, true) } },
        { "only Mac left", { platforms(true, false, true, false), additions(true, true, true, true) }, Choice::iPhone,
            { platforms(false, false, true, false), additions(true, false, false, true) } },
        { "adding a watch", { platforms(true, false, false, false), additions(false, true, false) }, Choice::watch,
            { platforms(true, false, false, true), additions(false, true, false) } },
    };
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(NewProjectPlatformPicker::toggled(t.before, t.choice), t.after);
    }

    struct Switch {
        const char* name;
        Selection before;
        SystemAdditions next;
        Selection after;
        bool selectsIPhone;
    };
    // What counts is an extension being newly switched on. In the last case Live Activities go off
    // while Controls stay on with only Mac selected, and still no iPhone is added. The flag
    // reports whether this call added it.
    const Switch switches[] {
        { "Live Activity with only Mac", { platforms(false, false, true, false), additions(false, false, false) }, additions(false, true, false),
            { platforms(true, false, true, false), additions(false, true, false) }, true },
        { "Live Activity with iPad", { platforms(false, true, false, false), additions(false, false, false) }, additions(false, true, false),
            { platforms(false, true, false, false), additions(false, true, false) }, false },
        { "Control with Live Activity already on and nothing selected", { platforms(false, false, false, false), additions(false, true, false) },
            additions(false, true, true), { platforms(true, false, false, false), additions(false, true, true) }, true },
        { "a widget with only the watch", { platforms(false, false, false, true), additions(false, false, false) }, additions(true, false, false),
            { platforms(false, false, false, true), additions(true, false, false) }, false },
        { "switching off never touches the platforms", { platforms(false, false, true, false), additions(false, true, true) },
            additions(false, false, true), { platforms(false, false, true, false), additions(false, false, true) }, false },
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.name);
        // Starts at false for each case, so a true from the one before cannot carry over.
        bool selects = false;
        EXPECT_EQ(NewProjectPlatformPicker::updatedAdditions(s.before, s.next, &selects), s.after);
        EXPECT_EQ(selects, s.selectsIPhone);
    }
}

// The new-project screen with the state it edits. The view is declared last and so destroyed
// first, while the project, the manager and the app state it was given still exist.
struct Screen {
    AppStateManager app { UserDefaults::makeInMemory() };
    std::shared_ptr<ProjectStateManager> manager = ProjectStateManager::make(nullptr);
    // The view is bound to this value: a test that sets it switches the screen, and a choice made
    // on the screen can be read back from it.
    Observable<OpenProject> project { OpenProject::makeNew(ProjectSource::agent) };
    std::unique_ptr<NewProjectView> view;

    explicit Screen(VorlixClient::Session* session = nullptr)
    {
        view = std::make_unique<NewProjectView>(Binding<OpenProject>::of(project), InputField::Services { manager, &app, session });
        view->resize(1000, 700);
        view->show();
    }
    // Finds the entry by the project's current value, so the result changes when the project is
    // switched to another source. The entry must exist, as the result is dereferenced unchecked.
    ProjectState& entry() { return *manager->state(project.value()); }
};

TEST(NewProjectView, AFreshEntryIsIPhoneOnlyAndTheChipsAndSwitchesEditTheSharedEntry)
{
    Screen s;
    EXPECT_EQ(s.view->heading()->text(), QStringLiteral("What app do you want to build?"));
    auto* picker = s.view->platformPicker();
    ASSERT_TRUE(picker && picker->isVisible());
    for (const auto choice : allNewProjectPlatformChoices)
        EXPECT_EQ(picker->chip(choice)->isSelected(), choice == Choice::iPhone) << NewProjectPlatformChip::title(choice).toStdString();
    EXPECT_EQ(picker->chip(Choice::watch)->accessibleName(), QStringLiteral("Apple Watch"));
    // The switches are asked for after their popover has been opened.
    QTest::mouseClick(picker->extensionsButton(), Qt::LeftButton);
    const auto toggles = picker->extensionSwitches();
    ASSERT_EQ(toggles.size(), 3u);
    for (auto* toggle : toggles)
        EXPECT_FALSE(toggle->isChecked()) << toggle->accessibleName().toStdString();
    EXPECT_EQ(toggles[0]->accessibleName(), QStringLiteral("Widget"));

    // Only Mac: switching Live Activity on brings iPhone back, bouncing.
    QTest::mouseClick(picker->chip(Choice::mac), Qt::LeftButton);
    // Mac was added first, so this leaves Mac alone instead of an empty selection, which would be
    // a different case.
    QTest::mouseClick(picker->chip(Choice::iPhone), Qt::LeftButton);
    EXPECT_EQ(s.entry().newProjectPlatforms.value(), platforms(false, false, true, false));
    // setChecked emits toggled just as a user's change does, so the picker's own rule runs and
    // adds iPhone.
    toggles[1]->setChecked(true);
    EXPECT_EQ(s.entry().newProjectPlatforms.value(), platforms(true, false, true, false));
    EXPECT_TRUE(s.entry().newProjectSystemAdditions.value().liveActivities);
    EXPECT_TRUE(picker->chip(Choice::iPhone)->isSelected());
    // Only the automatic selection bounces; the earlier click on this chip has not raised the
    // counter.
    EXPECT_EQ(picker->chip(Choice::iPhone)->bounceCounter(), 1);

    // Every chip off: nothing selected and the extensions left as they were (Mac goes first,
    // as iPhone leaving Mac alone would switch Live Activity off).
    QTest::mouseClick(picker->chip(Choice::mac), Qt::LeftButton);
    // iPhone is still selected here, so removing Mac gives no reason to drop Live Activities.
    EXPECT_TRUE(s.entry().newProjectSystemAdditions.value().liveActivities);
    QTest::mouseClick(picker->chip(Choice::iPhone), Qt::LeftButton);
    EXPECT_FALSE(s.entry().newProjectPlatforms.value().hasAnyPlatform());
    EXPECT_TRUE(s.entry().newProjectSystemAdditions.value().liveActivities);
    for (const auto choice : allNewProjectPlatformChoices)
        EXPECT_FALSE(picker->chip(choice)->isSelected());

    // Another screen of a new project edits the same entry.
    Screen other;
    other.manager = s.manager;
    // Built by hand, because Screen makes a manager of its own. This view has its own project
    // value and app state and shares only the manager with the first screen.
    auto second = std::make_unique<NewProjectView>(Binding<OpenProject>::of(other.project), InputField::Services { s.manager, &other.app, nullptr });
    // A fresh entry would have iPhone selected, so the empty chip shows that the entry was shared.
    EXPECT_FALSE(second->platformPicker()->chip(Choice::iPhone)->isSelected());
}

TEST(NewProjectView, ClassicAndAgentFlipThePickerAndTheMeshAndTheAgentButtonNeedsANonLearnProject)
{
    Screen s;
    EXPECT_TRUE(s.view->showsMesh());
    EXPECT_FALSE(s.view->agentButton()->isVisible()) << "no session: no agent button";
    // The change reaches the view through its binding, and the checks follow without running the
    // event loop.
    s.project.set(OpenProject::makeNew(ProjectSource::classic));
    EXPECT_FALSE(s.view->platformPicker()->isVisible());
    EXPECT_FALSE(s.view->showsMesh());
    EXPECT_TRUE(s.view->heading()->isVisible());
    EXPECT_TRUE(s.view->composer()->isVisible());
    s.project.set(OpenProject::makeNew(ProjectSource::agent));
    EXPECT_TRUE(s.view->platformPicker()->isVisible());
    EXPECT_TRUE(s.view->showsMesh());
    EXPECT_EQ(s.view->meshPhase(), 0) << "each appearance starts from the first colour set";
    EXPECT_EQ(NewProjectView::meshColors(0)[4].alpha(), 0) << "the centre is clear";
    EXPECT_EQ(NewProjectView::meshColors(1)[0], QColor::fromRgbF(10 / 255.f, 132 / 255.f, 1, 0.08f).toRgb()) << "blue 8 % at the other end";

    VorlixClient client { VorlixClientEnvironment::makeLocal(1), AnalyticsProduct::vorlix };
    User user;
    user.id = User::ID("u1");
    // Makes a session that holds one classic project of each given kind, with ids c0, c1 and so
    // on. The projects are stored directly, so nothing has to be fetched.
    const auto withProjects = [&](std::vector<ClassicProject::ProjectKind> kinds) {
        auto session = std::make_unique<VorlixClient::Session>(client, "token", user);
        std::vector<ClassicProject> projects;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            ClassicProject project;
            project.id = ClassicProjectID("c" + std::to_string(i));
            project.kind = kinds[i];
            projects.push_back(project);
        }
        session->store({}, {}, projects);
        return session;
    };
    auto learnOnly = withProjects({ ClassicProject::ProjectKind::learn });
    // The temporary Screen lives until the end of the full expression, so its view still exists
    // when the visibility is read.
    EXPECT_FALSE(Screen(learnOnly.get()).view->agentButton()->isVisible());
    auto noProjects = withProjects({});
    EXPECT_FALSE(Screen(noProjects.get()).view->agentButton()->isVisible());
    // One project that is not a learn project is enough, even beside a learn one. The session is
    // declared before the screen that points to it, so it outlives that screen.
    auto mixed = withProjects({ ClassicProject::ProjectKind::learn, ClassicProject::ProjectKind::app });
    Screen withButton(mixed.get());
    ASSERT_TRUE(withButton.view->agentButton()->isVisible());
    // Its popover's switch turns the new project classic.
    withButton.view->showAgentPopover();
    // The popover is found as the application's active popup, so it must still be open here.
    auto* popover = QApplication::activePopupWidget();
    ASSERT_TRUE(popover);
    auto* agentSwitch = popover->findChild<QCheckBox*>();
    ASSERT_TRUE(agentSwitch && agentSwitch->isChecked());
    // The switch writes through the binding: the screen's project value becomes the classic one
    // and the mesh goes away with it.
    agentSwitch->setChecked(false);
    EXPECT_EQ(withButton.project.value(), OpenProject::makeNew(ProjectSource::classic));
    EXPECT_FALSE(withButton.view->showsMesh());
    // The active popup is shared by the whole application, so it is closed here instead of being
    // left to the next test.
    popover->close();
}

} // namespace
} // namespace vorlix
