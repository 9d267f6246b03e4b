#pragma once

#include "Simulator/Models/SimulatorHostEvent.h"
#include "SimulatorViews/SimulatorBridgePlatformView.h"
#include "SimulatorViews/SimulatorCanvas.h"
#include "SimulatorViews/SimulatorLoader.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace vorlix {

// One embedded simulator in a window: found and connected by the loader, framed by the canvas,
// worked with mouse and keyboard through the interactive display. The view decides nothing of
// its own; the owner follows the display through the host events.
class SimulatorView final : public QWidget {
public:
    struct Configuration {
        std::optional<Device> hostedDevice {};
        std::optional<QImage> bezelImage {};
        std::optional<QPainterPath> bezelPath {};
        std::optional<SimulatorLoadingInfo> loadingInfo {};
        std::exception_ptr error {};
        DeviceOrientation orientation = DeviceOrientation::portrait;
        std::function<void(const SimulatorHostEvent&)> onHostEvent {};
        SimulatorCanvas::ReportBug onReportBug {};
    };

    explicit SimulatorView(Configuration configuration, QWidget* parent = nullptr);
    ~SimulatorView() override;

    const Configuration& configuration() const { return m_configuration; }
    void setConfiguration(Configuration configuration);

    SimulatorLoader* loader() const { return m_loader; }
    SimulatorCanvas* canvas() const { return m_canvas; }
    SimulatorBridgePlatformView* display() const { return m_display; }
    // Whether the display is drawn: only once the device's display is known.
    bool isDisplayVisible() const;

    static SimulatorHostEvent hostEvent(const SimulatorBridgePlatformView::Event& event);

private:
    void apply();

    Configuration m_configuration;
    SimulatorLoaderOutput m_output;
    SimulatorLoader* m_loader = nullptr;
    SimulatorCanvas* m_canvas = nullptr;
    SimulatorBridgePlatformView* m_display = nullptr;
};

} // namespace vorlix
