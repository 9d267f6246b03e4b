// The window's cross-fade, offscreen: the old screen's picture fades over the new one without
// the new one's widgets being drawn again for each frame, and the fade ends on the live content.
#include "App/ProjectWindow/WindowContentAnimator.h"

#include "Support/AwaitTask.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::spinUntil;

// A screen of one colour that counts the times it is drawn.
class PaintedScreen final : public QWidget {
public:
    PaintedScreen(QColor colour, int* paints) : m_colour(colour), m_paints(paints) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++*m_paints;
        QPainter(this).fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
    int* m_paints;
};

struct FadeFixture {
    int oldPaints = 0;
    int newPaints = 0;
    WindowContentAnimator animator { false, [this](bool value) -> std::unique_ptr<QWidget> {
                                        if (value)
                                            return std::make_unique<PaintedScreen>(Qt::blue, &newPaints);
                                        return std::make_unique<PaintedScreen>(Qt::red, &oldPaints);
                                    } };

    QColor shown() { return animator.grab().toImage().pixelColor(animator.width() / 2, animator.height() / 2); }
};

TEST(WindowContentAnimator, FadesThePicturesOfBothScreensAndDrawsTheNewOneOnlyOnceMeanwhile)
{
    FadeFixture fixture;
    fixture.animator.resize(640, 400);
    fixture.animator.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixture.animator));
    ASSERT_TRUE(spinUntil([&] { return fixture.oldPaints > 0; }));

    fixture.animator.setValue(true);
    EXPECT_TRUE(fixture.animator.renderValue());
    QWidget* overlay = fixture.animator.overlay();
    ASSERT_TRUE(overlay) << "the old screen's picture lies over the switch";
    EXPECT_EQ(overlay->objectName(), "window-content-snapshot");
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay->geometry(), fixture.animator.rect());
    EXPECT_EQ(fixture.shown(), QColor(Qt::red)) << "until the fade begins, the old screen is what shows";

    // Every frame of the fade, as it comes, until the picture is gone.
    bool blended = false;
    int drawnDuringFade = 0;
    while (fixture.animator.overlay()) {
        QTest::qWait(10);
        if (!fixture.animator.overlay())
            break;
        drawnDuringFade = fixture.newPaints;
        const QColor colour = fixture.shown();
        blended = blended || (colour.red() > 20 && colour.red() < 235 && colour.blue() > 20 && colour.blue() < 235);
    }
    EXPECT_TRUE(blended) << "halfway through, both screens show";
    // Taken once for its picture; the grabs of this test draw the overlay, never the screen
    // beneath it, as the window's own frames do.
    EXPECT_LE(drawnDuringFade, 1);

    ASSERT_TRUE(spinUntil([&] { return fixture.newPaints > drawnDuringFade; })) << "the live screen is drawn once the picture goes";
    EXPECT_EQ(fixture.shown(), QColor(Qt::blue));
}

TEST(WindowContentAnimator, SwitchesAtOnceWhenNothingIsShownAndStartsAgainFromWhatShowsMidFade)
{
    FadeFixture hidden;
    hidden.animator.resize(320, 200);
    hidden.animator.setValue(true);
    EXPECT_EQ(hidden.animator.overlay(), nullptr) << "nothing was on screen to fade from";
    EXPECT_TRUE(hidden.animator.renderValue());

    FadeFixture shown;
    shown.animator.resize(320, 200);
    shown.animator.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.animator));
    shown.animator.setValue(true);
    QPointer<QWidget> first = shown.animator.overlay();
    ASSERT_TRUE(first);
    // Back before the first fade has ended: one picture at a time, and the screen built last.
    QTest::qWait(50);
    shown.animator.setValue(false);
    EXPECT_FALSE(first) << "the earlier picture is gone";
    ASSERT_TRUE(shown.animator.overlay());
    EXPECT_FALSE(shown.animator.renderValue());
    ASSERT_TRUE(spinUntil([&] { return shown.animator.overlay() == nullptr; }));
    EXPECT_EQ(shown.shown(), QColor(Qt::red));
}

} // namespace
} // namespace vorlix
