#pragma once

#include "Simulator/EmbeddedView/SimulatorBridgePlatformView.h"
#include "Simulator/EmbeddedView/SimulatorCanvas.h"
#include "Simulator/EmbeddedView/SimulatorLoader.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace vorlix {

// What a hosted simulator's display tells its owner: the same cases as the display's own events.
struct SimulatorHostEvent {
    enum class Kind { error, connected, disconnected, firstFrame };
    Kind kind;
    std::optional<SimulatorHostError> error {};

    bool operator==(const SimulatorHostEvent&) const = default;
};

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
