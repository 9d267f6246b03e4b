/*
 * Shows one simulator screen by turning a configuration into a geometry value, computed afresh for
 * each placement and each paint. A new configuration rebuilds the overlay first and places the
 * children second, because placing gives the overlay its geometry and mask; a resize only places
 * again. Content and overlays are child widgets cut by masks, while the canvas itself paints just
 * the band behind them.
 */
#include "SimulatorViews/SimulatorCanvas.h"

#include "Base/Core/Error.h"
#include "SimulatorViews/SimulatorOverlays.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

namespace vorlix {

namespace {

// The band of translucent glass outside the screen outline: half the rim's stroke and a point.
constexpr double glassOutset = SimulatorCanvasLayout::strokeWidth / 2 + 1;

QRegion region(const QPainterPath& path)
{
    // Curves become line segments and points are rounded to whole pixels, so a mask made from this
    // has hard edges.
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

SimulatorCanvas::SimulatorCanvas(Configuration configuration, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_configuration(std::move(configuration))
    , m_content(content)
{
    if (m_content) {
        m_content->setParent(this);
        // rebuildOverlay() casts this effect back without a check, so it must be installed before
        // the first rebuild and stay the content's effect afterwards.
        m_content->setGraphicsEffect(new QGraphicsOpacityEffect(m_content));
        m_content->show();
    }
    rebuildOverlay();
    place();
}

void SimulatorCanvas::setConfiguration(Configuration configuration)
{
    m_configuration = std::move(configuration);
    rebuildOverlay();
    place();
    // Moving the children need not repaint the whole band, whose shape or angle may have changed.
    update();
}

SimulatorCanvasLayout SimulatorCanvas::layout() const
{
    const auto& c = m_configuration;
    // A null image gives a size of 0 × 0, which the layout passes over when it looks for a ratio.
    return { c.bezelPath, c.bezelImage ? std::optional<QSize>(c.bezelImage->size()) : std::nullopt, c.cornerRadius, c.aspectRatio,
        c.orientation };
}

// The error must not be null, since rethrowing an empty pointer is undefined; rebuildOverlay()
// checks before it calls.
std::string SimulatorCanvas::overlayMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        return failure.displayDescription();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error";
    }
}

void SimulatorCanvas::rebuildOverlay()
{
    // Both overlays go before one is chosen, so at most one exists, and an error wins over loading
    // info. The pointers are nulled because place() tests them.
    delete m_errorOverlay;
    m_errorOverlay = nullptr;
    delete m_loadingOverlay;
    m_loadingOverlay = nullptr;
    if (m_configuration.error) {
        QWidget* button = nullptr;
        // An exception_ptr reveals its type only when rethrown. Errors of other types leave this
        // empty and get no button.
        std::optional<SimulatorHostError> hostError;
        try {
            std::rethrow_exception(m_configuration.error);
        } catch (const SimulatorHostError& failure) {
            hostError = failure;
        } catch (...) { }
        if (hostError && m_configuration.onReportBug) {
            auto* feedback = new QPushButton(tr("Send feedback"));
            feedback->setAccessibleName(feedback->text());
            feedback->setAttribute(Qt::WA_MacSmallSize);
            // The handler keeps its own copies of the callback and the error, as the caught
            // exception is out of scope by the time of a click.
            connect(feedback, &QPushButton::clicked, this, [report = m_configuration.onReportBug, error = *hostError] { report(error); });
            button = feedback;
        }
        m_errorOverlay = new SimulatorErrorOverlay(overlayMessage(m_configuration.error), button, this);
        m_errorOverlay->show();
    } else if (m_configuration.loadingInfo) {
        m_loadingOverlay = new SimulatorLoadingOverlay(*m_configuration.loadingInfo, this);
        m_loadingOverlay->show();
    }
    // Opacity 0 blanks the content without hiding the widget, so its geometry and mask still
    // follow the canvas.
    if (m_content)
        static_cast<QGraphicsOpacityEffect*>(m_content->graphicsEffect())->setOpacity(isShowingOverlay() ? 0 : 1);
}

// The shape is built for the upright device and turned last, so the result is in canvas
// coordinates; place() shifts it by the screen's corner to get a child's own.
QPainterPath SimulatorCanvas::overlayClip(const SimulatorCanvasLayout& layout, const QRectF& upright) const
{
    QPainterPath clip;
    if (layout.hasScreenShape()) {
        clip = layout.screenShape().path(upright);
    } else if (m_configuration.bezelImage && !m_configuration.bezelImage->isNull()) {
        // The image's own proportions, fitted into the upright screen.
        QSizeF size = m_configuration.bezelImage->size();
        // An image of 100 × 200 in an upright screen of 300 × 400 becomes 200 × 400, leaving 50
        // free on the left and right.
        size.scale(upright.size(), Qt::KeepAspectRatio);
        QRectF fitted(QPointF(0, 0), size);
        fitted.moveCenter(upright.center());
        clip.addRect(fitted);
    } else {
        clip.addRect(upright);
    }
    return layout.screenTransform(upright).map(clip);
}

void SimulatorCanvas::place()
{
    const SimulatorCanvasLayout geometry = layout();
    const QRectF screen = geometry.screenRect(rect());
    const QRectF upright = geometry.unrotatedRect(screen);
    const QPainterPath clip = overlayClip(geometry, upright);
    // A child widget cannot be drawn turned: it fills the shown screen, and the device's own
    // picture is already drawn for its orientation.
    if (m_content) {
        m_content->setGeometry(screen.toAlignedRect());
        // Without an outline the content stays uncut, and a mask left by an earlier configuration
        // has to be cleared. Overlays are masked in either case.
        if (geometry.hasScreenShape())
            m_content->setMask(region(clip.translated(-screen.topLeft())));
        else
            m_content->clearMask();
    }
    for (QWidget* overlay : { static_cast<QWidget*>(m_errorOverlay), static_cast<QWidget*>(m_loadingOverlay) }) {
        if (!overlay)
            continue;
        overlay->setGeometry(screen.toAlignedRect());
        overlay->setMask(region(clip.translated(-screen.topLeft())));
    }
}

void SimulatorCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void SimulatorCanvas::paintEvent(QPaintEvent*)
{
    const SimulatorCanvasLayout geometry = layout();
    if (!geometry.hasScreenShape())
        return;
    const QRectF screen = geometry.screenRect(rect());
    const QRectF upright = geometry.unrotatedRect(screen);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(geometry.screenTransform(upright));
    // The glass band: the outline widened by a few points, translucent, behind the screen.
    QColor glass = palette().color(QPalette::WindowText);
    glass.setAlphaF(0.3f);
    // The negative inset grows the outline by 10 / 2 + 1 = 6 points, well within the layout's
    // margin of 26. The whole shape is filled, and children lying on top cover its middle.
    painter.fillPath(geometry.screenShape().inset(-glassOutset).path(upright), glass);
}

} // namespace vorlix
