#pragma once

#include "SimulatorViews/SimulatorCanvasLayout.h"
#include "Simulator/Models/SimulatorHostError.h"
#include "Simulator/Models/SimulatorLoadingInfo.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

namespace vorlix {

class SimulatorErrorOverlay;
class SimulatorLoadingOverlay;

// A simulator's screen inside the window: the content at the device's proportions, clipped to
// its screen outline with a translucent band around it, under a loading or error overlay.
// Everything shown follows from the fields; set them and the canvas lays itself out again.
class SimulatorCanvas final : public QWidget {
public:
    using ReportBug = std::function<void(const SimulatorHostError&)>;

    struct Configuration {
        std::optional<QPainterPath> bezelPath {};
        std::optional<QImage> bezelImage {};
        std::optional<double> cornerRadius {};
        std::optional<double> aspectRatio {};
        std::optional<SimulatorLoadingInfo> loadingInfo {};
        std::exception_ptr error {};
        DeviceOrientation orientation = DeviceOrientation::portrait;
        ReportBug onReportBug {};
    };

    // The canvas owns `content` from here on.
    SimulatorCanvas(Configuration configuration, QWidget* content, QWidget* parent = nullptr);

    const Configuration& configuration() const { return m_configuration; }
    void setConfiguration(Configuration configuration);
    QWidget* content() const { return m_content; }

    SimulatorCanvasLayout layout() const;
    bool isShowingOverlay() const { return m_configuration.error || m_configuration.loadingInfo; }
    // An error's own text for a person, else its general one.
    static std::string overlayMessage(const std::exception_ptr& error);

    SimulatorErrorOverlay* errorOverlay() const { return m_errorOverlay; }
    SimulatorLoadingOverlay* loadingOverlay() const { return m_loadingOverlay; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildOverlay();
    void place();
    // The shape the overlays (and, with a screen shape, the content) are cut to.
    QPainterPath overlayClip(const SimulatorCanvasLayout& layout, const QRectF& upright) const;

    Configuration m_configuration;
    QPointer<QWidget> m_content;
    SimulatorErrorOverlay* m_errorOverlay = nullptr;
    SimulatorLoadingOverlay* m_loadingOverlay = nullptr;
};

} // namespace vorlix
