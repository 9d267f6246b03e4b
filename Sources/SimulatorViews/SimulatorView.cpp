#include "SimulatorViews/SimulatorView.h"

#include <QVBoxLayout>

#include <utility>

namespace vorlix {

namespace {

QVBoxLayout* bareLayout(QWidget* widget)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

SimulatorView::SimulatorView(Configuration configuration, QWidget* parent) : QWidget(parent), m_configuration(std::move(configuration))
{
    // The canvas fades its content while an overlay shows; the display has its own visibility,
    // so it sits in a screen stack of its own.
    auto* screen = new QWidget;
    m_display = new SimulatorBridgePlatformView(screen);
    // Invisible but in its place until the device's display is known. (Hidden rather than faded:
    // the canvas already fades the stack, and Qt cannot nest opacity effects.)
    QSizePolicy policy = m_display->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_display->setSizePolicy(policy);
    bareLayout(screen)->addWidget(m_display);
    m_display->onEvent = [this](const SimulatorBridgePlatformView::Event& event) {
        if (m_configuration.onHostEvent)
            m_configuration.onHostEvent(hostEvent(event));
    };

    m_loader = new SimulatorLoader(m_configuration.hostedDevice, [this](const SimulatorLoaderOutput& output) {
        if (!m_loader)
            return;
        m_output = output;
        apply();
    });
    m_canvas = new SimulatorCanvas({}, screen, m_loader);
    bareLayout(m_loader)->addWidget(m_canvas);
    bareLayout(this)->addWidget(m_loader);
    apply();
}

SimulatorView::~SimulatorView()
{
    // The loader reports once more as it resets; by then there is nothing left to update.
    m_display->onEvent = nullptr;
    delete std::exchange(m_loader, nullptr);
}

void SimulatorView::setConfiguration(Configuration configuration)
{
    const auto identity = [](const std::optional<Device>& device) {
        return device ? std::optional(std::pair(device->id, device->borrowToken)) : std::nullopt;
    };
    const bool otherDevice = identity(configuration.hostedDevice) != identity(m_configuration.hostedDevice);
    m_configuration = std::move(configuration);
    if (otherDevice)
        m_loader->setDevice(m_configuration.hostedDevice);
    apply();
}

bool SimulatorView::isDisplayVisible() const
{
    return !m_display->isHidden();
}

SimulatorHostEvent SimulatorView::hostEvent(const SimulatorBridgePlatformView::Event& event)
{
    using From = SimulatorBridgePlatformView::Event::Kind;
    using To = SimulatorHostEvent::Kind;
    switch (event.kind) {
    case From::error: return { To::error, event.error };
    case From::connected: return { To::connected };
    case From::disconnected: return { To::disconnected };
    case From::firstFrame: return { To::firstFrame };
    }
    return { To::error, event.error };
}

void SimulatorView::apply()
{
    const auto& c = m_configuration;
    // The owner's error wins over the loader's.
    std::exception_ptr error = c.error;
    if (!error && m_output.error)
        error = std::make_exception_ptr(*m_output.error);
    m_canvas->setConfiguration({ .bezelPath = c.bezelPath,
        .bezelImage = c.bezelImage,
        .cornerRadius = std::nullopt,
        .aspectRatio = std::nullopt,
        .loadingInfo = c.loadingInfo,
        .error = error,
        .orientation = c.orientation,
        .onReportBug = c.onReportBug });
    const bool watch = c.hostedDevice && c.hostedDevice->family == Device::Family::watch;
    m_display->update(m_output.device, m_output.displayDescriptor, watch);
    m_display->setVisible(m_output.displayDescriptor.has_value());
}

} // namespace vorlix
