/*
 * Drives the hover cards and the context-usage controls as real widgets and reads the outcome
 * through their accessors. For the cards, a host is installed on a window, a source is tied to a
 * function that builds its content, and synthetic enter and leave events make the host add or drop
 * cards, which are read back by ID and rectangle. The usage tests follow a fraction from the text
 * functions into the explanation view and the toolbar control. They run under a fixed default
 * locale, because the expected texts are spelled out in full.
 */
#include "UIShared/Controls/ContextInfoControl.h"
#include "UIShared/Views/HoverPopover.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorlix {
namespace {

// A host over a plain window, and sources placed in it.
struct HoverWindow {
    // Sources made with this window as parent are deleted with it, so a test deletes one itself
    // only where the deletion is what it checks.
    QWidget window;
    HoverPopoverHost* host;

    HoverWindow()
    {
        // The expected rectangles count on this width: a 200-wide card can have its centre between
        // 120 and 280.
        window.resize(400, 300);
        host = HoverPopoverHost::install(&window);
        window.show();
    }
    // The fixed size keeps fonts and styles out of the expected rectangles. The caller receives
    // ownership.
    static std::unique_ptr<QWidget> card(int width, int height)
    {
        auto label = std::make_unique<QLabel>(QStringLiteral("Card"));
        label->setFixedSize(width, height);
        return label;
    }
};

// Sends the event straight to one widget without moving the pointer, so a parent hears nothing and
// nested sources must be entered one by one. sendEvent returns after delivery, so the result can
// be checked on the next line.
void enter(QWidget* source)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), source->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(source, &event);
}

// Only the named source is left; a source around it stays hovered until it gets its own event.
void leave(QWidget* source)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(source, &event);
}

TEST(HoverPopover, ACardSitsAboveItsSourceCentredButKeptTwentyPointsFromTheHostsSides)
{
    struct Case {
        const char* name;
        QRectF anchor;
        qreal cardWidth;
        // The middle of the card's bottom edge. It lies 8 points above the anchor's top, so an
        // anchor at y 100 gives 92.
        QPointF bottomCentre;
    };
    const QRectF host(0, 0, 400, 300);
    // The centre is kept between 20 plus half the card's width from either side. At width 360 both
    // limits meet at 200. At 361 the lower limit passes the upper one, so clamping has no answer
    // and the host's middle is used instead.
    const Case cases[] {
        { "centred over the source", QRectF(150, 100, 100, 20), 100, QPointF(200, 92) },
        // 10 from the left edge: pushed to minX + 100 + 20.
        { "near the left edge", QRectF(0, 100, 20, 20), 200, QPointF(120, 92) },
        { "near the right edge", QRectF(380, 100, 20, 20), 200, QPointF(280, 92) },
        // Wider than the host less 40: in the host's middle.
        { "wider than the host allows", QRectF(0, 100, 20, 20), 361, QPointF(200, 92) },
        { "exactly as wide as allowed", QRectF(0, 100, 20, 20), 360, QPointF(200, 92) },
        // No vertical clamping: a source at the top puts its card above the host.
        { "at the top", QRectF(150, 0, 100, 20), 100, QPointF(200, -8) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The card height of 40 does not enter the expected points, since the bottom edge is what
        // gets placed.
        EXPECT_EQ(HoverPopoverHost::cardBottomCentre(host, c.anchor, QSizeF(c.cardWidth, 40)), c.bottomCentre);
    }
    // A host not at the origin adds its own offset.
    EXPECT_EQ(HoverPopoverHost::cardBottomCentre(QRectF(50, 10, 400, 300), QRectF(0, 100, 20, 20), QSizeF(200, 40)), QPointF(170, 102));
}

TEST(HoverPopover, HoveredSourcesShowTheirCardsInTheOrderEnteredAndTheHostTakesNoClicks)
{
    HoverWindow w;
    auto* outer = new QWidget(&w.window);
    outer->setGeometry(10, 150, 300, 100);
    auto* inner = new QWidget(outer);
    // Relative to the outer source: in the window the inner one starts at x 210 and y 170, and the
    // host's rectangles are in window terms.
    inner->setGeometry(200, 20, 60, 40);
    hoverPopover(outer, [] { return HoverWindow::card(200, 40); });
    hoverPopover(inner, [] { return HoverWindow::card(80, 30); });
    // Children added to a window that is already on screen stay hidden until they are shown
    // themselves.
    outer->show();
    inner->show();
    EXPECT_TRUE(w.host->testAttribute(Qt::WA_TransparentForMouseEvents));

    enter(outer);
    enter(inner);
    // Kept for the whole test, to compare with the IDs seen after a card has gone and come back.
    const auto ids = w.host->shownCardIDs();
    ASSERT_EQ(ids.size(), 2u) << "a source inside another gives two cards";
    EXPECT_NE(ids[0], ids[1]);
    // Outer: centre 160 (10 + 150), clamped to at least 120; bottom 8 above its top (150).
    EXPECT_EQ(w.host->cardRect(ids[0]), QRectF(60, 102, 200, 40));
    // Inner: centre 10 + 200 + 30 = 240; top of the inner source is 170.
    EXPECT_EQ(w.host->cardRect(ids[1]), QRectF(200, 132, 80, 30));
    EXPECT_TRUE(w.host->isVisible());

    leave(inner);
    EXPECT_EQ(w.host->shownCardIDs(), std::vector<UUID> { ids[0] }) << "leaving takes the card away at once";
    enter(inner);
    EXPECT_EQ(w.host->shownCardIDs().size(), 2u);
    EXPECT_EQ(w.host->shownCardIDs()[1], ids[1]) << "the source keeps its card's identity";
    leave(inner);
    leave(outer);
    EXPECT_TRUE(w.host->shownCardIDs().empty());
    // The cards fade out and are gone after their 0.1 s.
    QTest::qWait(HoverPopoverHost::animationMilliseconds * 3);
    // An ID whose card is no longer drawn gives an empty rectangle. Waiting three animation
    // lengths leaves room for late timers.
    EXPECT_TRUE(w.host->cardRect(ids[0]).isEmpty());
}

TEST(HoverPopover, WithoutAHostOrContentNothingIsDrawn)
{
    QWidget window;
    auto* source = new QWidget(&window);
    bool built = false;
    hoverPopover(source, [&] {
        built = true;
        return HoverWindow::card(10, 10);
    });
    window.show();
    enter(source);
    leave(source);
    EXPECT_FALSE(built) << "the content is built only when a host draws it";
    // A source with no host gives null here, so entering and leaving it must work without one.
    EXPECT_EQ(HoverPopoverHost::nearest(source), nullptr);

    HoverWindow w;
    auto* empty = new QWidget(&w.window);
    // A builder may return null, which means no card at all, not an empty one.
    hoverPopover(empty, [] { return std::unique_ptr<QWidget>(); });
    empty->show();
    enter(empty);
    EXPECT_TRUE(w.host->shownCardIDs().empty());
    // A source that goes while hovered takes its card with it.
    auto* doomed = new QWidget(&w.window);
    hoverPopover(doomed, [] { return HoverWindow::card(50, 20); });
    doomed->show();
    enter(doomed);
    EXPECT_EQ(w.host->shownCardIDs().size(), 1u);
    // No leave event is sent first, so the source's destruction alone has to remove the card.
    delete doomed;
    EXPECT_TRUE(w.host->shownCardIDs().empty());
}

// Pins the default locale, on which number and percent formatting depend. The setting is
// process-wide, so it goes back to the system's locale after each test and does not leak into
// other suites.
class ContextInfo : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(ContextInfo, TheThresholdDecidesTheSentenceAndTheRingColour)
{
    struct Case {
        double amount;
        const char* percent;
        bool high;
    };
    // The limit itself is not high: 0.8 is still fine, 0.81 is over. 0.125 and 0.375 are exact in
    // binary, so 12.5 and 37.5 are true ties and go to 12 and 38.
    const Case cases[] { { 0.8, "80%", false }, { 0.81, "81%", true }, { 0, "0%", false }, { 1, "100%", true }, { 0.45, "45%", false },
        // Whole percents, ties to the even neighbour.
        { 0.125, "12%", false }, { 0.375, "38%", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(ContextUsage::percentText(c.amount), QString::fromLatin1(c.percent));
        EXPECT_EQ(ContextUsage::isHigh(c.amount), c.high);
        const QString summary = ContextUsage::usageSummary(c.amount);
        EXPECT_TRUE(summary.startsWith(QStringLiteral("You\u2019re using about ") + QString::fromLatin1(c.percent)));
        EXPECT_TRUE(summary.endsWith(c.high ? QStringLiteral("Older messages may be dropped or compressed.") : QStringLiteral("Plenty of room left.")));

        ContextInfoView view(c.amount, {}, {});
        EXPECT_EQ(view.width(), ContextInfoView::fixedWidth);
        EXPECT_EQ(view.summaryLabel()->text(), summary);
        EXPECT_EQ(view.percentLabel()->text(), QString::fromLatin1(c.percent));
        // The colour is optional, so it must be present before the next line dereferences it.
        ASSERT_TRUE(view.ring()->arcColor());
        // Red appears exactly when the usage is high; which colour is used otherwise is left open.
        EXPECT_EQ(*view.ring()->arcColor() == QColor(Qt::red), c.high);
    }
    // Every ordered comparison with NaN is false, so a limit check rewritten as a plain "greater
    // than" would flip this result.
    EXPECT_TRUE(ContextUsage::isHigh(std::numeric_limits<double>::quiet_NaN())) << "not a number counts as high";
}

TEST_F(ContextInfo, ThePillWinsOverTheRingAndNothingShowsWithoutUsage)
{
    std::vector<bool> setterCalls;
    int shows = 0;
    QWidget window;
    // The first callback receives the new value of the pending-clear flag, the second runs when
    // the ring is clicked.
    auto* control = new ContextInfoControl([&](bool value) { setterCalls.push_back(value); }, [&] { ++shows; }, &window);
    window.show();

    control->setValues(std::nullopt, false);
    EXPECT_FALSE(control->isVisible()) << "no usage and no pending clear: nothing, taking no space";

    control->setValues(0.3, false);
    EXPECT_TRUE(control->ringButton()->isVisible());
    EXPECT_FALSE(control->clearPill()->isVisible());
    EXPECT_EQ(control->ring()->progress(), 0.3);
    QTest::mouseClick(control->ringButton(), Qt::LeftButton);
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(setterCalls.empty());

    // A pending clear shows the pill with and without a usage value, so the flag is looked at
    // before the usage.
    for (const std::optional<double> usage : { std::optional<double>(), std::optional<double>(0.9) }) {
        control->setValues(usage, true);
        EXPECT_TRUE(control->clearPill()->isVisible());
        EXPECT_FALSE(control->ringButton()->isVisible());
        EXPECT_EQ(control->clearPill()->text(), QStringLiteral("Clear Context"));
    }
    QTest::mouseClick(control->clearPill(), Qt::LeftButton);
    EXPECT_EQ(setterCalls, std::vector<bool> { false }) << "the pill withdraws the request and does nothing else";
    // Still the one call from the ring's click above.
    EXPECT_EQ(shows, 1);
}

TEST_F(ContextInfo, ClearingDismissesTheExplanationFirstAndClearsOnce)
{
    std::vector<std::string> calls;
    // The clear action is passed first but runs second, after the explanation has been dismissed.
    ContextInfoView view(0.5, [&] { calls.push_back("clear"); }, [&] { calls.push_back("dismiss"); });
    view.show();
    QTest::mouseClick(view.clearButton(), Qt::LeftButton);
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
    EXPECT_EQ(calls, (std::vector<std::string> { "dismiss", "clear" }));

    // 0.625 is exactly 62.5 percent, a tie that goes to the even 62, the same rounding as in the
    // percent text.
    AutoCompactingContextInfoView compact(0.625);
    EXPECT_EQ(compact.usedLabel()->text(), QStringLiteral("62% context used"));
}

} // namespace
} // namespace vorlix
