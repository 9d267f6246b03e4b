#pragma once

#include "Base/Async/Task.h"
#include "Platform/ObjectRuntime/RtValue.h"
#include "Simulator/Models/Device.h"
#include "Simulator/Models/DeviceModel.h"
#include "Simulator/Models/DeviceRequest.h"
#include "Simulator/SimulatorHosting/SimulatorScreenshot.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// How a device is booted.
struct BootOptions {
    // Handed to the simulated system at boot.
    std::map<std::string, std::string> environment;

    // The one set of options every boot of the application uses: no environment.
    static const BootOptions& defaultOptions();

    // What the simulator is sent: never kept across its own restarts ("persist" false), and
    // the environment only when there is one.
    RtValue::Dictionary frameworkOptions() const;

    bool operator==(const BootOptions&) const = default;
};

// The answer of a borrow: the device, or no room in the budget (nothing borrowed, no grant
// left behind).
class DeviceBorrowResult {
public:
    struct Borrowed {
        Device device;
    };
    struct LimitedByBudget { };

    static DeviceBorrowResult borrowed(Device device) { return DeviceBorrowResult(Borrowed { std::move(device) }); }
    static DeviceBorrowResult limitedByBudget() { return DeviceBorrowResult(LimitedByBudget {}); }

    bool isLimitedByBudget() const { return std::holds_alternative<LimitedByBudget>(m_value); }
    // None when limited by the budget.
    const Device* device() const
    {
        const auto* borrowed = std::get_if<Borrowed>(&m_value);
        return borrowed ? &borrowed->device : nullptr;
    }

private:
    explicit DeviceBorrowResult(std::variant<Borrowed, LimitedByBudget> value) : m_value(std::move(value)) { }
    std::variant<Borrowed, LimitedByBudget> m_value;
};

// What the run destinations, the preview slots and the project server see of a pool of
// simulators. Everything runs on the CoreSimulatorActor's thread; failures are
// SimulatorHostErrors.
class DevicePool {
public:
    virtual ~DevicePool() = default;

    // The models of those families the pool can provide.
    virtual Task<std::vector<DeviceModel>> deviceModels(std::set<Device::Family> families, std::stop_token stop = {}) = 0;
    virtual Task<DeviceBorrowResult> borrowDevice(DeviceRequest request, std::stop_token stop = {}) = 0;
    virtual Task<Device> bootDevice(Device device, BootOptions options, std::stop_token stop = {}) = 0;
    // Into the destination, or a new file in the temporary folder when there is none.
    virtual Task<SimulatorScreenshot> captureScreenshot(Device device, std::optional<std::filesystem::path> destination,
        std::stop_token stop = {})
        = 0;
    // Giving a device back and marking devices retained never fail: a stop only ends the
    // shutdowns they wait for, and the books of loans and grants are kept whole.
    virtual Task<> returnDevice(Device device, std::stop_token stop = {}) = 0;
    virtual Task<> setRetained(bool retained, std::vector<Device> devices, std::stop_token stop = {}) = 0;
    // The device with its current name, state and runtime.
    virtual Task<Device> refreshedDevice(Device device, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
