/*
 * Derives the colours, fonts, symbol box and easing curves that the transcript draws with. The
 * translucent colours are the palette's window text with another alpha, so they follow whichever
 * palette is passed in. Nothing is stored between calls.
 */
#include "Transcript/Cells/TranscriptStyle.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <cmath>

namespace vorlix {

bool TranscriptStyle::isDark(const QPalette& palette)
{
    // Dark means the text is lighter than its background; equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor TranscriptStyle::primary(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

QColor TranscriptStyle::secondary(const QPalette& palette)
{
    QColor color = primary(palette);
    // Replaces the palette colour's own alpha rather than scaling it.
    color.setAlphaF(0.55f);
    return color;
}

QColor TranscriptStyle::quaternaryFill(const QPalette& palette)
{
    QColor color = primary(palette);
    color.setAlphaF(isDark(palette) ? 0.16f : 0.08f);
    return color;
}

QColor TranscriptStyle::red()
{
    return QColor(0xff, 0x3b, 0x30);
}

QColor TranscriptStyle::green()
{
    return QColor(0x34, 0xc7, 0x59);
}

QColor TranscriptStyle::link(const QPalette& palette)
{
    return palette.color(QPalette::Link);
}

QColor TranscriptStyle::primaryAt(const QPalette& palette, qreal lightOpacity, qreal darkOpacity)
{
    QColor color = primary(palette);
    color.setAlphaF(float(isDark(palette) ? darkOpacity : lightOpacity));
    return color;
}

QFont TranscriptStyle::captionFont(const QFont& base)
{
    QFont font = base;
    // The base font must be sized in points, as pointSizeF() is -1 for one sized in pixels. 12 pt
    // becomes 10.2 pt.
    font.setPointSizeF(base.pointSizeF() * 0.85);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont TranscriptStyle::monospaced(const QFont& base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF());
    return font;
}

QSizeF TranscriptStyle::symbolSlot(const QFont& font)
{
    const QFontMetricsF metrics(font);
    // A line height of 16 gives a slot 19 wide (18.4 rounded up) and 16 high.
    return { std::ceil(metrics.height() * 1.15), std::ceil(metrics.height()) };
}

QEasingCurve TranscriptStyle::defaultAnimationCurve()
{
    // The platform's ease-in-ease-out Bézier.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

namespace {

qreal criticallyDampedSpring(qreal progress)
{
    // x(t) = 1 - (1 + ωt)·e^(-ωt) with ω = 2π / response, scaled so the last frame lands on 1.
    constexpr qreal omegaT = 2 * M_PI / TranscriptStyle::chevronSpringResponse * TranscriptStyle::chevronSpringMilliseconds / 1000.0;
    const auto spring = [](qreal x) { return 1 - (1 + x) * std::exp(-x); };
    // Here ωT is 2π / 0.15 · 0.25 ≈ 10.47, where the raw spring has reached about 0.9997; dividing
    // by that value makes the end exactly 1, while progress 0 still gives 0.
    return spring(omegaT * progress) / spring(omegaT);
}

} // namespace

QEasingCurve TranscriptStyle::chevronSpringCurve()
{
    QEasingCurve curve;
    // Takes a plain function pointer, so the spring can capture nothing and reads its timing from
    // constants.
    curve.setCustomType(&criticallyDampedSpring);
    return curve;
}

} // namespace vorlix
