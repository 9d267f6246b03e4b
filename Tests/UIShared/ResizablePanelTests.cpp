/*
 * Covers the logic that turns drags, double clicks and layout results into a panel's length and
 * expanded state, and the widget that puts this logic behind a draggable bar. The logic tests play
 * the layout's part: a drag goes in, the wanted length comes out, and the length actually given is
 * reported back, which later drag steps rely on. The widget tests send mouse events to the bar's
 * handle and read the outcome from the bound observables. Caller and panel share those
 * observables, so a change on either side reaches the other.
 */
#include "UIShared/Controls/ResizablePanel.h"

#include "Support/AwaitTask.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Edge = ResizablePanelModifier::Edge;
using Options = ResizablePanelModifier::Options;

// Lays the panel out with unlimited room: the measured length is what it asks for.
void layOut(ResizablePanelModifier& panel)
{
    // Nothing is reported for a hidden panel, since it takes no part in the layout.
    if (panel.isShown())
        panel.measuredLengthChanged(panel.effectiveLength());
}

TEST(ResizablePanelModifier, CollapsesBelowHalfTheMinimumWithinOneDragAndComesBack)
{
    struct Step {
        double drag; // leftward for a leading panel shrinks it
        bool expanded;
        double effective;
    };
    Observable<double> length(100);
    // The options are minimum, maximum, collapsible and enabled, in that order.
    ResizablePanelModifier panel(Edge::Leading, Binding<double>::of(length), std::nullopt, Options { 100, std::nullopt, true, true });
    // Each drag is the distance from where the drag began, not from the step before. From 100, a
    // drag of -50 leaves 50, exactly half the minimum, so the panel stays and is held at 100. At
    // -51 the 49 left is below half and it collapses; returning to -50 opens it again within the
    // same drag.
    for (auto [drag, expanded, effective] : { Step { -10, true, 100 }, Step { -50, true, 100 }, Step { -51, false, 0 }, Step { -80, false, 0 }, Step { -50, true, 100 }, Step { 40, true, 140 } }) {
        panel.dragChanged(drag, 0);
        layOut(panel);
        EXPECT_EQ(panel.isExpanded().value(), expanded) << "drag " << drag;
        EXPECT_EQ(panel.effectiveLength(), effective) << "drag " << drag;
    }
    panel.dragEnded();
    EXPECT_EQ(length.value(), 140) << "the panel stays where the drag left it";

    // Without a minimum the threshold is 4 points; a trailing panel grows leftwards.
    ResizablePanelModifier bare(Edge::Trailing, std::nullopt, std::nullopt, Options { std::nullopt, std::nullopt, true, true });
    // With no length bound or measured, the drag counts from 0. For a trailing panel -4 means 4
    // points wide, which just reaches the threshold, while -3.5 falls short of it.
    bare.dragChanged(-4, 0);
    EXPECT_TRUE(bare.isExpanded().value());
    bare.dragChanged(-3.5, 0);
    EXPECT_FALSE(bare.isExpanded().value());
}

TEST(ResizablePanelModifier, DoubleClickTogglesOrJumpsBetweenTheEndsOfTheRange)
{
    struct Case {
        std::optional<double> min;
        std::optional<double> max;
        bool collapsible;
        double before;
        double after;
        bool expandedAfter;
    };
    // At the maximum a double click goes to the minimum, or to 0 when there is none, and the panel
    // still counts as expanded. From anywhere else in the range it goes to the maximum. A
    // collapsible panel toggles its expanded state instead and keeps its length of 150 for when it
    // returns.
    for (auto c : {
             Case { 220, 300, false, 300, 220, true },
             Case { 220, 300, false, 250, 300, true },
             Case { std::nullopt, 300, false, 300, 0, true },
             Case { 220, std::nullopt, false, 250, 250, true }, // no maximum: nothing happens
             Case { 100, std::nullopt, true, 150, 150, false },
         }) {
        Observable<double> length(c.before);
        ResizablePanelModifier panel(Edge::Bottom, Binding<double>::of(length), std::nullopt, Options { c.min, c.max, c.collapsible, true });
        panel.doubleClicked();
        EXPECT_EQ(length.value(), c.after) << c.before;
        EXPECT_EQ(panel.isExpanded().value(), c.expandedAfter) << c.before;
    }
}

TEST(ResizablePanelModifier, OffersOnlyTheDirectionsThePanelCanMove)
{
    using D = ResizablePanelModifier::Direction;
    auto directions = [](ResizablePanelModifier& p) { return std::pair(p.allows(D::Grow), p.allows(D::Shrink)); };
    Observable<double> length(300);
    Observable<bool> expanded(true);
    ResizablePanelModifier ranged(Edge::Top, Binding<double>::of(length), Binding<bool>::of(expanded), Options { 220, 300, false, true });
    EXPECT_EQ(directions(ranged), std::pair(false, true)) << "at the maximum";
    // Set from outside without any drag, so the allowed directions must follow the current length.
    length.set(220);
    EXPECT_EQ(directions(ranged), std::pair(true, false)) << "at the minimum";
    ResizablePanelModifier fixed(Edge::Top, Binding<double>::of(length), std::nullopt, Options { 220, 220, false, true });
    EXPECT_EQ(directions(fixed), std::pair(false, false));
    ResizablePanelModifier collapsible(Edge::Top, std::nullopt, Binding<bool>::of(expanded), Options { 100, std::nullopt, true, true });
    // This flag is bound to the first panel as well; a collapsed panel can only be pulled open.
    expanded.set(false);
    EXPECT_EQ(directions(collapsible), std::pair(true, false)) << "collapsed";

    // With no maximum, the growing direction goes once an outward drag stops moving the panel.
    Observable<double> open(200);
    ResizablePanelModifier unbounded(Edge::Leading, Binding<double>::of(open), std::nullopt, Options { 100, std::nullopt, false, true });
    unbounded.dragChanged(10, 0);
    unbounded.measuredLengthChanged(205); // the layout gives only 5 more points
    unbounded.dragChanged(20, 0);
    // The panel asked for 210 and got 205. The measured length had moved since the previous step,
    // so growing still counts as possible. At 30 it is still 205 although the drag went further
    // out, and the direction goes.
    EXPECT_TRUE(unbounded.canGrow());
    unbounded.dragChanged(30, 0);
    EXPECT_FALSE(unbounded.canGrow());
}

TEST(ResizablePanel, DraggingTheBarResizesCollapsesAndBringsBackThePanel)
{
    auto* bar = new QWidget;
    bar->setFixedWidth(1);
    // The binding writes to this observable, so it is declared before the panel and outlives it.
    Observable<double> length(150);
    ResizablePanel panel(Edge::Leading, new QLabel("content"), new QLabel("panel"), bar, Binding<double>::of(length), std::nullopt, Options { 100, std::nullopt, true, true });
    panel.resize(600, 300);
    panel.show();
    ASSERT_EQ(panel.handles().size(), 1u);
    auto* handle = panel.handles().front();
    EXPECT_EQ(handle->width(), 8) << "a hairline bar gets an 8-point hit area";
    EXPECT_EQ(handle->cursor().shape(), Qt::SplitHCursor);

    // The handle follows the bar, so each step is placed from where the drag began on screen.
    const QPoint start = handle->mapToGlobal(handle->rect().center());
    auto at = [&](int dx) { return handle->mapFromGlobal(start + QPoint(dx, 0)); };
    QTest::mousePress(handle, Qt::LeftButton, {}, at(0));
    QTest::mouseMove(handle, at(30));
    EXPECT_EQ(length.value(), 180);
    // 150 less 101 leaves 49, below half of 100. One point back leaves 50, enough to reopen the
    // panel at its minimum.
    QTest::mouseMove(handle, at(-101));
    EXPECT_FALSE(panel.modifier().isExpanded().value()) << "below half the minimum";
    QTest::mouseMove(handle, at(-100));
    EXPECT_TRUE(panel.modifier().isExpanded().value());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at(-100));
    EXPECT_EQ(length.value(), 100) << "back at the minimum";

    panel.resize(300, 300);
    // The length holds what the user chose, not what a small window can give, so the choice
    // survives when the window grows again.
    EXPECT_EQ(length.value(), 100) << "a resize outside a drag never writes the length";
}

TEST(ResizablePanel, SlidesForTheCallersChangesAndHidesEverythingWhenDisabled)
{
    auto* bar = new QWidget;
    bar->setFixedHeight(1);
    auto* side = new QLabel("panel");
    Observable<bool> expanded(true);
    Observable<double> length(120);
    ResizablePanel panel(Edge::Bottom, new QLabel("content"), side, bar, Binding<double>::of(length), Binding<bool>::of(expanded), Options { 80, std::nullopt, true, true });
    panel.resize(400, 400);
    panel.show();
    EXPECT_EQ(side->height(), 120);
    // 400 less the panel's own 120.
    EXPECT_EQ(side->y(), 280) << "a bottom panel sits at the bottom";

    expanded.set(false);
    // Still visible because the slide has only begun; the panel is hidden at its end, which the
    // next line waits for.
    EXPECT_TRUE(side->isVisible()) << "the caller's change slides the panel out";
    ASSERT_TRUE(test::spinUntil([&] { return !side->isVisible(); }, std::chrono::seconds(2)));
    EXPECT_EQ(length.value(), 120) << "sliding never writes the length";
    // A disabled effect leaves the widget fully opaque, so that case reads as 1. The cast relies
    // on the bar's effect being an opacity effect.
    EXPECT_EQ(bar->graphicsEffect()->isEnabled() ? static_cast<QGraphicsOpacityEffect*>(bar->graphicsEffect())->opacity() : 1.0, 0.0)
        << "a hairline bar goes with its panel";

    // A double click on the handle brings it back at once.
    QTest::mouseDClick(panel.handles().front(), Qt::LeftButton);
    // The double click writes the caller's flag too. Unlike the caller's own change it runs no
    // slide, so the full height can be checked without waiting.
    EXPECT_TRUE(expanded.value());
    EXPECT_TRUE(side->isVisible());
    EXPECT_EQ(side->height(), 120);

    auto* content = new QLabel("all of it");
    ResizablePanel disabled(Edge::Top, content, new QLabel("panel"), new QLabel("bar"), std::nullopt, std::nullopt, Options { 80, std::nullopt, true, false });
    disabled.resize(300, 300);
    disabled.show();
    // With the last option false, neither the panel nor its bar takes any room, even though this
    // bar is a label with a height of its own.
    EXPECT_EQ(content->geometry(), QRect(0, 0, 300, 300));
}

} // namespace
} // namespace vorlix
