#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QPalette>

namespace vorlix {

// The transcript's one look: the colours its cells draw with, taken from the palette so light
// and dark follow the system, and the spacing every row shares.
struct TranscriptStyle {
    static constexpr qreal symbolSpacing = 4;
    static constexpr qreal bubbleSpacing = 8;
    static constexpr qreal bubbleLeadingGap = 52;
    static constexpr qreal bubblePadding = 8;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal badgeSpacing = 6;
    static constexpr qreal badgeHorizontalPadding = 6;
    static constexpr qreal badgeVerticalPadding = 2;
    static constexpr qreal errorSymbolRaise = 3;
    static constexpr qreal obsoleteOpacity = 0.5;
    static constexpr qreal markerPadding = 48;
    static constexpr qreal imageSide = 64;
    static constexpr qreal loadMoreHorizontalPadding = 16;
    static constexpr qreal loadMoreVerticalPadding = 8;
    // The default animation that title and symbol changes run with: 0.35 s, eased in and out.
    static constexpr int defaultAnimationMilliseconds = 350;
    // One turn of a symbol's rotate effect.
    static constexpr int rotateOnceMilliseconds = 1000;
    // The disclosure chevron's spring: a response of 0.15 s, critically damped.
    static constexpr qreal chevronSpringResponse = 0.15;
    static constexpr int chevronSpringMilliseconds = 250;

    static bool isDark(const QPalette& palette);
    static QColor primary(const QPalette& palette);
    static QColor secondary(const QPalette& palette);
    static QColor quaternaryFill(const QPalette& palette);
    static QColor red();
    static QColor green();
    static QColor link(const QPalette& palette);
    // The fill of a user bubble and of the idle load-more capsule.
    static QColor primaryAt(const QPalette& palette, qreal lightOpacity, qreal darkOpacity);

    static QEasingCurve defaultAnimationCurve();
    // A critically damped spring of `chevronSpringResponse` over `chevronSpringMilliseconds`,
    // reaching exactly 1 at the end.
    static QEasingCurve chevronSpringCurve();

    // The badge's caption face: smaller and semibold.
    static QFont captionFont(const QFont& base);
    static QFont monospaced(const QFont& base);
    // Every status symbol's box: as tall as a line of the font, as wide as the widest symbol.
    static QSizeF symbolSlot(const QFont& font);
};

} // namespace vorlix
