/*
 * Drives the controller from the widget's visibility and passes its output to a callback. A device
 * set while hidden is only stored, and the next show event hands it over.
 */
#include "SimulatorViews/SimulatorLoader.h"

namespace vorlix {

SimulatorLoader::SimulatorLoader(std::optional<Device> device, Content content, QWidget* parent)
    : QWidget(parent)
    , m_device(std::move(device))
    , m_content(std::move(content))
    , m_controller(std::make_unique<Controller>())
{
    connect(m_controller.get(), &Controller::changed, this, [this] {
        if (m_content)
            m_content(m_controller->output());
    });
}

SimulatorLoader::~SimulatorLoader()
{
    m_controller->reset();
}

void SimulatorLoader::setDevice(std::optional<Device> device)
{
    const bool sameIdentity
        = (device ? std::optional(device->id) : std::nullopt) == (m_device ? std::optional(m_device->id) : std::nullopt);
    m_device = std::move(device);
    // A new value with the same id is stored without reconnecting.
    if (!sameIdentity && isVisible())
        m_controller->update(m_device);
}

void SimulatorLoader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_controller->update(m_device);
    // update() emits nothing for a device already connected, so the content is called here too.
    if (m_content)
        m_content(m_controller->output());
}

} // namespace vorlix
