#pragma once

#include "SimulatorViews/SimulatorLoaderController.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace vorlix {

// Connects a requested simulator to its live display and hands the result to its content,
// again on every change. The controller lives as long as the view; removing the view resets it.
class SimulatorLoader : public QWidget {
    Q_OBJECT

public:
    using Controller = SimulatorLoaderController;
    using Content = std::function<void(const SimulatorLoaderOutput& output)>;

    SimulatorLoader(std::optional<Device> device, Content content, QWidget* parent = nullptr);
    ~SimulatorLoader() override;

    void setDevice(std::optional<Device> device);
    const std::optional<Device>& device() const { return m_device; }
    Controller& controller() { return *m_controller; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<Device> m_device;
    Content m_content;
    std::unique_ptr<Controller> m_controller;
};

} // namespace vorlix
