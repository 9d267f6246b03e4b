#include "SimulatorViews/SimulatorFramebufferPlatformView.h"

#include "Base/Async/PostTo.h"

#include <QImage>
#include <QPainter>
#include <QPointer>

namespace vorlix {

SimulatorFramebufferPlatformView::SimulatorFramebufferPlatformView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

SimulatorFramebufferPlatformView::~SimulatorFramebufferPlatformView()
{
    if (m_displayDescriptor)
        unregisterCallbacks(*m_displayDescriptor);
}

void SimulatorFramebufferPlatformView::update(const std::optional<CoreDisplayDescriptor>& next)
{
    if ((!m_displayDescriptor && !next) || (m_displayDescriptor && next && *m_displayDescriptor == *next))
        return;
    const std::optional<CoreDisplayDescriptor> current = m_displayDescriptor;
    m_didNotifyFirstFrame = false;
    if (!next) {
        // The picture goes at once, before the old callbacks are removed.
        m_displayDescriptor.reset();
        clearContents();
        unregisterCallbacks(*current);
        return;
    }
    m_displayDescriptor = next;
    if (current)
        unregisterCallbacks(*current);
    registerCallbacks(*next);
    refreshSurface();
}

void SimulatorFramebufferPlatformView::registerCallbacks(const CoreDisplayDescriptor& descriptor)
{
    // The framework calls these on threads of its own: they only hand over to the main thread,
    // where the view, if it still exists and still shows this display, reads the surface again.
    QPointer<SimulatorFramebufferPlatformView> view(this);
    QObject* mainThread = currentThreadContext();
    m_framebufferRegistration = descriptor.registerFramebufferCallbacks(
        [view, descriptor, mainThread](const RtValue& surface) {
            const bool present = !surface.isNil();
            postTo(mainThread, [view, descriptor, present] {
                if (!view || !view->isShowing(descriptor))
                    return;
                if (present)
                    view->refreshSurface();
                else
                    view->clearContents();
            });
        },
        [view, descriptor, mainThread](std::vector<FramebufferDamageRect>) {
            postTo(mainThread, [view, descriptor] {
                if (view && view->isShowing(descriptor))
                    view->refreshSurface();
            });
        });
}

void SimulatorFramebufferPlatformView::unregisterCallbacks(const CoreDisplayDescriptor& descriptor)
{
    if (!m_framebufferRegistration)
        return;
    const CoreSimulatorFramebufferRegistration registration = std::move(*m_framebufferRegistration);
    m_framebufferRegistration.reset();
    descriptor.unregisterFramebufferCallbacks(registration);
}

void SimulatorFramebufferPlatformView::refreshSurface()
{
    if (!m_displayDescriptor)
        return;
    IOSurfaceRef surface = m_displayDescriptor->maskedFramebufferSurface();
    if (!surface) {
        clearContents();
        return;
    }
    // The surface shown until now is let go only here, once its successor is the contents.
    m_contents = std::move(surface);
    m_surfaceSize = QSizeF(m_contents->width(), m_contents->height());
    QWidget::update();
    if (!m_didNotifyFirstFrame) {
        m_didNotifyFirstFrame = true;
        if (onFirstFrame)
            onFirstFrame();
    }
}

void SimulatorFramebufferPlatformView::clearContents()
{
    m_contents.reset();
    m_surfaceSize = QSizeF();
    QWidget::update();
}

void SimulatorFramebufferPlatformView::paintEvent(QPaintEvent*)
{
    if (!m_contents)
        return;
    const IOSurfaceRef surface = m_contents;
    const QSizeF fitted = m_surfaceSize.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The mapped pixels themselves, read under the surface's sequence lock: a frame drawn while
    // they were painted is painted again.
    const std::uint32_t began = surface->beginRead();
    const QImage frame(surface->pixels(), int(surface->width()), int(surface->height()), int(surface->bytesPerRow()), QImage::Format_RGB32);
    painter.drawImage(target, frame);
    if (!surface->endRead(began))
        QWidget::update();
}

} // namespace vorlix
