#pragma once

#include "Streaming/Viewer/RemoteSimulatorRenderer.h"
#include "Streaming/Viewer/RemoteTouchInput.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace vorlix {

class MultiTouchOverlayView;

// Shows a streamed simulator and turns the mouse and keyboard into its input: the whole view
// is the touch surface, Option adds a mirrored second finger (Option and Shift pan both), and
// keys go out as the Mac's virtual key codes.
class RemoteSimulatorView : public QWidget {
    Q_OBJECT

public:
    RemoteSimulatorView(
        std::shared_ptr<RTCVideoTrack> videoTrack, std::shared_ptr<RemoteSimulatorRenderer> renderer, QWidget* parent = nullptr);
    ~RemoteSimulatorView() override;

    // Moves the picture to another track; the same track changes nothing.
    void setVideoTrack(std::shared_ptr<RTCVideoTrack> videoTrack);
    void setRenderer(std::shared_ptr<RemoteSimulatorRenderer> renderer);
    // Where input goes instead of the renderer (a recorder in tests).
    void setInputTarget(RemoteTouchInput::Send target) { m_inputTarget = std::move(target); }

    const std::shared_ptr<RTCVideoTrack>& currentTrack() const { return m_currentTrack; }
    QImage currentFrame() const { return m_frame; }
    const RemoteTouchInput& touchInput() const { return m_touchInput; }
    bool touchActive() const { return m_touchActive; }
    const MultiTouchOverlayView& overlay() const { return *m_overlay; }

    QSize sizeHint() const override { return { 400, 800 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    class FrameReceiver;

    HIDTouchPoint normalizedLocation(QPointF position) const;
    static RemoteTouchInput::Modifiers modifiersOf(Qt::KeyboardModifiers modifiers);
    bool sendTouches(QPointF position, Qt::KeyboardModifiers modifiers, HIDTouchPhase phase);
    void updateMultiTouchOverlay(QPointF position, Qt::KeyboardModifiers modifiers);
    void send(const HIDEvent& event);
    void showFrame(QImage frame);

    std::shared_ptr<RemoteSimulatorRenderer> m_renderer;
    std::shared_ptr<RTCVideoTrack> m_currentTrack;
    std::shared_ptr<FrameReceiver> m_receiver;
    RemoteTouchInput::Send m_inputTarget;
    RemoteTouchInput m_touchInput;
    bool m_touchActive = false;
    MultiTouchOverlayView* m_overlay;
    QImage m_frame;
};

} // namespace vorlix
