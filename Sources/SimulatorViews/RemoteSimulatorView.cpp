#include "SimulatorViews/RemoteSimulatorView.h"

#include "Base/Async/PostTo.h"
#include "SimulatorViews/MultiTouchOverlayView.h"
#include "Simulator/Models/MacKeyCodeMapping.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <mutex>

namespace vorlix {

// Decoded frames arrive on the receiving pipeline's thread; each hops to the view. A frame
// already on its way when the view goes finds no view under the lock.
class RemoteSimulatorView::FrameReceiver : public RTCVideoRenderer {
public:
    explicit FrameReceiver(RemoteSimulatorView* view) : m_view(view) { }
    void renderFrame(const QImage& frame) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_view)
            return;
        QPointer<RemoteSimulatorView> view = m_view;
        postTo(m_view, [view, frame] {
            if (view)
                view->showFrame(frame);
        });
    }
    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_view = nullptr;
    }

private:
    std::mutex m_mutex;
    RemoteSimulatorView* m_view;
};

RemoteSimulatorView::RemoteSimulatorView(
    std::shared_ptr<RTCVideoTrack> videoTrack, std::shared_ptr<RemoteSimulatorRenderer> renderer, QWidget* parent)
    : QWidget(parent)
    , m_receiver(std::make_shared<FrameReceiver>(this))
    , m_overlay(new MultiTouchOverlayView(this))
{
    setAccessibleName("Remote simulator");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setRenderer(std::move(renderer));
    setVideoTrack(std::move(videoTrack));
}

RemoteSimulatorView::~RemoteSimulatorView()
{
    m_receiver->detach();
    if (m_currentTrack)
        m_currentTrack->removeRenderer(m_receiver);
}

void RemoteSimulatorView::setVideoTrack(std::shared_ptr<RTCVideoTrack> videoTrack)
{
    if (videoTrack == m_currentTrack)
        return;
    if (m_currentTrack)
        m_currentTrack->removeRenderer(m_receiver);
    m_currentTrack = std::move(videoTrack);
    if (m_currentTrack)
        m_currentTrack->addRenderer(m_receiver);
}

void RemoteSimulatorView::setRenderer(std::shared_ptr<RemoteSimulatorRenderer> renderer)
{
    m_renderer = std::move(renderer);
}

void RemoteSimulatorView::showFrame(QImage frame)
{
    m_frame = std::move(frame);
    update();
}

void RemoteSimulatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_frame.isNull())
        return;
    // Scaled to fit, centred; touches still map over the whole view.
    QSizeF size = QSizeF(m_frame.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}

void RemoteSimulatorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
}

HIDTouchPoint RemoteSimulatorView::normalizedLocation(QPointF position) const
{
    // Qt's origin is already the top-left corner; the last pixel row and column are the edges.
    const double w = std::max(1, width() - 1), h = std::max(1, height() - 1);
    return { std::clamp(position.x() / w, 0.0, 1.0), std::clamp(position.y() / h, 0.0, 1.0) };
}

RemoteTouchInput::Modifiers RemoteSimulatorView::modifiersOf(Qt::KeyboardModifiers modifiers)
{
    // Alt is the Option key, as everywhere else on Linux.
    return { modifiers.testFlag(Qt::AltModifier), modifiers.testFlag(Qt::ShiftModifier) };
}

void RemoteSimulatorView::send(const HIDEvent& event)
{
    if (m_inputTarget)
        m_inputTarget(event);
    else if (m_renderer)
        m_renderer->sendInput(event);
}

bool RemoteSimulatorView::sendTouches(QPointF position, Qt::KeyboardModifiers modifiers, HIDTouchPhase phase)
{
    RemoteTouchInput::Send target;
    if (m_inputTarget || m_renderer)
        target = [this](const HIDEvent& event) { send(event); };
    return m_touchInput.sendTouches(normalizedLocation(position), modifiersOf(modifiers), phase, target);
}

void RemoteSimulatorView::updateMultiTouchOverlay(QPointF position, Qt::KeyboardModifiers modifiers)
{
    std::vector<QPointF> points;
    if (modifiersOf(modifiers).option && width() > 0 && height() > 0) {
        auto touches = m_touchInput.touchPoints(normalizedLocation(position), modifiersOf(modifiers));
        if (touches.size() >= 2)
            for (const HIDTouchPoint& touch : touches)
                points.emplace_back(touch.x * width(), touch.y * height());
    }
    m_overlay->touchPoints = points;
    m_overlay->setVisible(!points.empty());
    m_overlay->update();
}

void RemoteSimulatorView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    m_touchActive = sendTouches(event->position(), event->modifiers(), HIDTouchPhase::began);
    if (m_touchActive)
        event->accept();
    else
        QWidget::mousePressEvent(event);
    updateMultiTouchOverlay(event->position(), event->modifiers());
}

void RemoteSimulatorView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_touchActive && event->buttons().testFlag(Qt::LeftButton))
        sendTouches(event->position(), event->modifiers(), HIDTouchPhase::moved);
    else
        QWidget::mouseMoveEvent(event);
    updateMultiTouchOverlay(event->position(), event->modifiers());
}

void RemoteSimulatorView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_touchActive) {
        m_touchActive = false;
        sendTouches(event->position(), event->modifiers(), HIDTouchPhase::ended);
    } else {
        QWidget::mouseReleaseEvent(event);
        m_touchInput.clearLastTouches();
    }
    m_touchInput.clearLockedOffset();
    updateMultiTouchOverlay(event->position(), event->modifiers());
}

void RemoteSimulatorView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    updateMultiTouchOverlay(event->position(), QApplication::keyboardModifiers());
    if (QApplication::mouseButtons().testFlag(Qt::LeftButton))
        m_touchActive = sendTouches(event->position(), QApplication::keyboardModifiers(), HIDTouchPhase::began);
}

void RemoteSimulatorView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_overlay->touchPoints.clear();
    m_overlay->hide();
    m_overlay->update();
    if (m_touchActive) {
        m_touchActive = false;
        if (!m_touchInput.lastTouches().empty())
            send(HIDEvent::touches(m_touchInput.lastTouches(), HIDTouchPhase::cancelled));
        m_touchInput.clearLastTouches();
        m_touchInput.clearLockedOffset();
    }
}

namespace {

// Shift, Control, Option, Command and Caps Lock alone send nothing.
bool isModifierKey(std::uint16_t macKeyCode)
{
    return macKeyCode >= 54 && macKeyCode <= 63;
}

std::optional<std::uint16_t> macKeyCodeOf(const QKeyEvent* event)
{
    const auto evdev = EvdevKeyMapping::evdevCodeOfScanCode(event->nativeScanCode());
    auto code = evdev ? EvdevKeyMapping::macKeyCode(*evdev) : std::nullopt;
    if (code && isModifierKey(*code))
        return std::nullopt;
    return code;
}

} // namespace

void RemoteSimulatorView::keyPressEvent(QKeyEvent* event)
{
    if (auto code = macKeyCodeOf(event); code && (m_inputTarget || m_renderer))
        send(HIDEvent::keyDown(*code));
    event->accept();
}

void RemoteSimulatorView::keyReleaseEvent(QKeyEvent* event)
{
    if (auto code = macKeyCodeOf(event); code && (m_inputTarget || m_renderer))
        send(HIDEvent::keyUp(*code));
    event->accept();
}

} // namespace vorlix
