#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreDisplayDescriptor.h"

#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlix {

// Shows the live framebuffer of one simulator display, scaled to fit with its aspect ratio kept.
// The pixels are painted straight from the mapped surface, never copied; a surface stays mapped
// until the view shows its successor. Main thread only; clicks go through to the view below.
class SimulatorFramebufferPlatformView : public QWidget {
    Q_OBJECT

public:
    explicit SimulatorFramebufferPlatformView(QWidget* parent = nullptr);
    ~SimulatorFramebufferPlatformView() override;

    // Shows another display, or none.
    void update(const std::optional<CoreDisplayDescriptor>& displayDescriptor);
    using QWidget::update;

    // Called once per descriptor, when its first surface is shown.
    std::function<void()> onFirstFrame;
    // Of the surface shown, in pixels; empty when nothing is shown.
    QSizeF surfaceSize() const { return m_surfaceSize; }

    const std::optional<CoreDisplayDescriptor>& displayDescriptor() const { return m_displayDescriptor; }
    const std::optional<CoreSimulatorFramebufferRegistration>& framebufferRegistration() const { return m_framebufferRegistration; }
    bool didNotifyFirstFrame() const { return m_didNotifyFirstFrame; }
    // What the view paints from (the layer's contents, on the platform).
    const IOSurfaceRef& contents() const { return m_contents; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void registerCallbacks(const CoreDisplayDescriptor& descriptor);
    void unregisterCallbacks(const CoreDisplayDescriptor& descriptor);
    void refreshSurface();
    void clearContents();
    bool isShowing(const CoreDisplayDescriptor& descriptor) const { return m_displayDescriptor == descriptor; }

    std::optional<CoreDisplayDescriptor> m_displayDescriptor;
    std::optional<CoreSimulatorFramebufferRegistration> m_framebufferRegistration;
    bool m_didNotifyFirstFrame = false;
    QSizeF m_surfaceSize;
    IOSurfaceRef m_contents;
};

} // namespace vorlix
