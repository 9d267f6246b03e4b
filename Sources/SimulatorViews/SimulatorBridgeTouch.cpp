/*
 * Turns mouse events into touches in surface pixels and shows where the fingers are. The handlers
 * pass the pointer to beginTouch() and continueTouch(), which get one or two fingers from
 * touchPoints() and queue them through sendTouch(). m_lastTouchLocations holds the fingers now
 * down: it decides whether a drag is a plain move or a change of finger count, and where a touch
 * ends when no usable position is at hand. The locked offset lives alongside it and must last
 * until the lift has been sent.
 */
#include "SimulatorViews/SimulatorBridgePlatformView.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>

#include <algorithm>

// The pointer as fingers: a click and drag is one finger; with Option (Alt) held it is two,
// mirrored through the screen's centre; with Option and Shift held during a two-finger touch,
// both move together.

namespace vorlix {

namespace {

// In the view's coordinates, added on all four sides of the drawn screen.
constexpr double beginTouchMargin = 6;

bool option(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::AltModifier);
}

bool shift(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ShiftModifier);
}

bool touchContains(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

} // namespace

// Maps a view point to surface pixels, not device points, so the scale plays no part. Clamping
// includes the far edges: with the screen 300 wide from x 150 and a 1200 pixel surface, x 100
// gives 0 and x 500 gives 1200. Unclamped, both give nothing.
std::optional<QPointF> SimulatorBridgePlatformView::screenPoint(QPointF p, bool clamped, const QRectF& rect) const
{
    if (clamped)
        p = QPointF(std::clamp(p.x(), rect.left(), rect.right()), std::clamp(p.y(), rect.top(), rect.bottom()));
    else if (!touchContains(rect, p))
        return std::nullopt;
    const QSizeF surface = m_framebufferView->surfaceSize();
    return QPointF(surface.width() * (p.x() - rect.left()) / rect.width(), surface.height() * (p.y() - rect.top()) / rect.height());
}

// Gives one finger without Option, two with it, and nothing if the point is refused. It is not a
// pure query: it also sets or clears the locked offset according to the modifiers.
std::optional<std::vector<QPointF>> SimulatorBridgePlatformView::touchPoints(const PointerInput& input, bool clamped, const QRectF& rect)
{
    const auto p = screenPoint(input.position, clamped, rect);
    if (!p)
        return std::nullopt;
    if (!option(input.modifiers)) {
        m_lockedMultiTouchOffset.reset();
        return std::vector<QPointF> { *p };
    }
    // A pan only continues a two-finger touch that Option alone started.
    if (shift(input.modifiers) && m_lastTouchLocations.size() < 2) {
        m_lockedMultiTouchOffset.reset();
        return std::nullopt;
    }
    const QSizeF surface = m_framebufferView->surfaceSize();
    const QPointF centre(surface.width() * 0.5, surface.height() * 0.5);
    QPointF offset;
    if (!shift(input.modifiers)) {
        m_lockedMultiTouchOffset.reset();
        // On a 1000 by 2000 surface the centre is (500, 1000). A pointer at (700, 1100) has the
        // offset (200, 100), which puts the second finger at (300, 900).
        offset = *p - centre;
    } else if (!m_lockedMultiTouchOffset) {
        // The first call with Shift fixes the offset. Subtracting it twice gives the same second
        // finger as the mirroring did, so nothing jumps: (700, 1100) still pairs with (300, 900),
        // and moving on to (750, 1200) gives (350, 1000).
        offset = *p - centre;
        m_lockedMultiTouchOffset = offset;
    } else {
        offset = *m_lockedMultiTouchOffset;
    }
    QPointF q = shift(input.modifiers) ? *p - 2 * offset : centre - offset;
    // The second finger is held at the screen's edge: a computed x of -300 becomes 0, and the
    // distance between the fingers then changes.
    q = QPointF(std::clamp(q.x(), 0.0, surface.width()), std::clamp(q.y(), 0.0, surface.height()));
    return std::vector<QPointF> { *p, q };
}

// The points are copied into the event, so callers may clear or overwrite their list right after.
// The surface size travels along, as the points mean nothing without it.
void SimulatorBridgePlatformView::sendTouch(HIDEvent::Kind kind, const std::vector<QPointF>& points)
{
    const std::shared_ptr<HIDClient> client = m_hidClient;
    if (!client)
        return;
    sendHIDEvent({ kind, points, m_framebufferView->surfaceSize() }, client);
}

// Returns whether a touch is now active. With Option and Shift held and fewer than two fingers
// recorded, touchPoints() gives nothing and no touch starts.
bool SimulatorBridgePlatformView::beginTouch(const PointerInput& input)
{
    const auto rect = displayRect();
    if (!rect)
        return false;
    // Clicks just outside the screen still start a touch, at its nearest edge.
    if (!touchContains(rect->adjusted(-beginTouchMargin, -beginTouchMargin, beginTouchMargin, beginTouchMargin), input.position))
        return false;
    const auto points = touchPoints(input, true, *rect);
    if (!points)
        return false;
    m_lastTouchLocations = *points;
    if (!points->empty())
        sendTouch(HIDEvent::Kind::touchDown, *points);
    showTouchPoints(*points, *rect);
    return true;
}

// Positions are clamped, so a drag that runs past the screen goes on along its edge.
void SimulatorBridgePlatformView::continueTouch(const PointerInput& input, TouchPhase phase)
{
    const auto rect = displayRect();
    if (!rect)
        return;
    const auto points = touchPoints(input, true, *rect);
    if (phase == TouchPhase::lift) {
        // The lift must name as many fingers as are down. If Option is let go and the button
        // released with no move between, touchPoints() gives one finger while two are recorded, so
        // the recorded two are lifted.
        const std::vector<QPointF> lifted = points && points->size() == m_lastTouchLocations.size() ? *points : m_lastTouchLocations;
        m_lastTouchLocations.clear();
        if (!lifted.empty())
            sendTouch(HIDEvent::Kind::touchUp, lifted);
        return;
    }
    // Happens when Option and Shift are pressed during a one-finger drag: no event goes out and
    // the finger stays where it was.
    if (!points)
        return;
    if (m_lastTouchLocations.empty() || m_lastTouchLocations.size() == points->size()) {
        m_lastTouchLocations = *points;
        if (!points->empty())
            sendTouch(HIDEvent::Kind::touchDrag, *points);
        return;
    }
    // Option pressed or released while dragging: the fingers there were lift, the new ones land.
    sendTouch(HIDEvent::Kind::touchUp, m_lastTouchLocations);
    // Replaced between the two events: the lift needs the old fingers, the next drag is compared
    // with the new.
    m_lastTouchLocations = *points;
    if (!points->empty())
        sendTouch(HIDEvent::Kind::touchDown, *points);
}

// Uses unclamped points, so the markers vanish when the pointer leaves the drawn screen. Single
// fingers are not shown here, which also removes the marker beginTouch() drew for one at the next
// move without Option.
void SimulatorBridgePlatformView::updateMultiTouchOverlay(const PointerInput& input)
{
    if (option(input.modifiers)) {
        if (const auto rect = displayRect()) {
            const auto points = touchPoints(input, false, *rect);
            if (points && points->size() >= 2) {
                showTouchPoints(*points, *rect);
                return;
            }
        }
    }
    hideOverlay();
}

// Maps back from pixels to the view, the reverse of screenPoint(): pixel x 600 of 1200, on a
// screen 300 wide from x 150, is drawn at 300. Without a surface size the list stays empty and the
// overlay is hidden.
void SimulatorBridgePlatformView::showTouchPoints(const std::vector<QPointF>& points, const QRectF& rect)
{
    const QSizeF surface = m_framebufferView->surfaceSize();
    std::vector<QPointF> shown;
    if (surface.width() > 0 && surface.height() > 0)
        for (const QPointF& point : points)
            shown.emplace_back(
                rect.left() + point.x() / surface.width() * rect.width(), rect.top() + point.y() / surface.height() * rect.height());
    m_multiTouchOverlayView->touchPoints = std::move(shown);
    m_multiTouchOverlayView->setVisible(!m_multiTouchOverlayView->touchPoints.empty());
    // An overlay that is already visible is not repainted by setVisible(), so moved markers need
    // this.
    m_multiTouchOverlayView->update();
}

void SimulatorBridgePlatformView::hideOverlay()
{
    // Every drag asks; a hidden overlay with nothing to draw has nothing to redraw.
    if (m_multiTouchOverlayView->isHidden() && m_multiTouchOverlayView->touchPoints.empty())
        return;
    m_multiTouchOverlayView->touchPoints.clear();
    m_multiTouchOverlayView->hide();
    m_multiTouchOverlayView->update();
}

void SimulatorBridgePlatformView::mousePressEvent(QMouseEvent* event)
{
    m_lastPointerPosition = event->position();
    // Done before looking at the button, so a click with another button brings the keyboard too.
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton && m_inputDevice && m_hidClient) {
        m_touchActive = beginTouch({ event->position(), event->modifiers() });
        if (m_touchActive) {
            event->accept();
            return;
        }
    }
    // An ignored mouse event is offered by Qt to the parent widget.
    event->ignore();
}

void SimulatorBridgePlatformView::mouseMoveEvent(QMouseEvent* event)
{
    m_lastPointerPosition = event->position();
    const PointerInput input { event->position(), event->modifiers() };
    if (m_touchActive) {
        continueTouch(input, TouchPhase::drag);
        // After continueTouch(), so the markers use the finger list and offset that the drag has
        // just settled.
        updateMultiTouchOverlay(input);
        event->accept();
        return;
    }
    event->ignore();
    // A move without a button only moves the markers; a drag that is no touch is not ours.
    if (event->buttons() == Qt::NoButton)
        updateMultiTouchOverlay(input);
}

void SimulatorBridgePlatformView::mouseReleaseEvent(QMouseEvent* event)
{
    m_lastPointerPosition = event->position();
    const PointerInput input { event->position(), event->modifiers() };
    if (m_touchActive && event->button() == Qt::LeftButton) {
        m_touchActive = false;
        // Must precede the reset of the locked offset: without it the lift of a pan would mirror
        // the second finger again and end the touch somewhere else.
        continueTouch(input, TouchPhase::lift);
        m_lockedMultiTouchOffset.reset();
        updateMultiTouchOverlay(input);
        event->accept();
        return;
    }
    event->ignore();
    // A left release that ends no active touch still clears leftovers, so the next press starts
    // from an empty list.
    if (event->button() == Qt::LeftButton) {
        m_lastTouchLocations.clear();
        m_lockedMultiTouchOffset.reset();
    }
}

void SimulatorBridgePlatformView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_lastPointerPosition = event->position();
    const PointerInput input { event->position(), QGuiApplication::keyboardModifiers() };
    updateMultiTouchOverlay(input);
    // A drag that comes in with the left button held begins a touch here, since no press event was
    // seen for it.
    if (QGuiApplication::mouseButtons().testFlag(Qt::LeftButton))
        m_touchActive = beginTouch(input);
}

// Leaving ends the touch; coming back with the button still down starts a new one in enterEvent().
// A leave event carries no position, hence the recorded fingers.
void SimulatorBridgePlatformView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hideOverlay();
    if (!m_touchActive)
        return;
    // The finger lifts where it last was.
    m_touchActive = false;
    if (!m_lastTouchLocations.empty())
        sendTouch(HIDEvent::Kind::touchUp, m_lastTouchLocations);
    m_lastTouchLocations.clear();
    m_lockedMultiTouchOffset.reset();
}

} // namespace vorlix
