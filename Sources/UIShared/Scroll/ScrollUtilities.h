#pragma once

#include <QPointF>
#include <QSizeF>

class QAbstractScrollArea;

namespace vorlix {

// Reading and following a scroll area's end, for views that keep showing new output (before a
// layout they ask whether the view is near the end, and if it was scroll back to it after).
// A QScrollArea's document is its widget (none: size zero); for other areas it is what their
// scroll bars span. Main thread.
QPointF contentOffset(const QAbstractScrollArea& area);
QSizeF documentSize(const QAbstractScrollArea& area);
// Per axis the document's size less the visible size, never below 0.
QPointF maxContentOffset(const QAbstractScrollArea& area);
// True when the content fits within the visible height plus `threshold`, or the visible part
// ends within `threshold` of the content's end.
bool isNearBottom(const QAbstractScrollArea& area, double threshold);

enum class ScrollAnimation { Animated, Immediate };
// To the end of the content, keeping the horizontal position; animated over 0.15 s, eased in
// and out.
void scrollToBottom(QAbstractScrollArea& area, ScrollAnimation animation);
inline constexpr int scrollToBottomMilliseconds = 150;

} // namespace vorlix
