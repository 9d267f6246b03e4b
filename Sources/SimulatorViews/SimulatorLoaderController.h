#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Date.h"
#include "Simulator/Models/Device.h"
#include "Simulator/Models/LogMetadata.h"
#include "Simulator/Models/SimulatorHostError.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/PrivateSimulatorBridge/CoreDisplayDescriptor.h"

#include <QObject>

#include <optional>
#include <stop_token>
#include <variant>

namespace vorlix {

// What a loader hands its content: nothing while loading, the device with its main display once
// connected, or the failure of the last attempt.
struct SimulatorLoaderOutput {
    std::optional<CoreDevice> device;
    std::optional<CoreDisplayDescriptor> displayDescriptor;
    std::optional<SimulatorHostError> error;
};

// Turns a requested simulator into its live device and main display, one attempt at a time; it
// never boots a device. Lives on the main thread; every step into the frameworks goes through
// the CoreSimulatorActor's queue and comes back. changed() follows every change a view reads.
class SimulatorLoaderController : public QObject {
    Q_OBJECT

public:
    struct ConnectionFailure {
        Device::ID id;
        Date timestamp;
    };
    using NotificationContinuation = AsyncStream<std::monostate>::Continuation;

    // Minimum time before a device that failed is tried again.
    static constexpr double connectionRetryDelay = 1.0;

    SimulatorLoaderController();
    ~SimulatorLoaderController() override;

    SimulatorLoaderOutput output() const { return { m_resolvedDevice, m_displayDescriptor, m_lastError }; }

    // Starts, keeps or ends a connection; returns at once.
    void update(const std::optional<Device>& device);
    // Ends everything in progress and clears the output; the device set and the failure record
    // stay.
    void reset();
    void startConnection(const Device& device);

    // The device-set side of an attempt. The set is opened once and reused; a set whose folder
    // went, or that lists a device whose data went, is thrown away (its devices deleted) and
    // opened afresh next time.
    Task<CoreDeviceSet> loadDeviceSet(std::stop_token stop = {});
    Task<CoreDevice> resolveCoreDevice(Device device, std::stop_token stop = {});
    // Returns once the device has a main display, looking again at every notification of the
    // set; `cancelled` when the wait was torn down, replaced or stopped.
    Task<> waitForDisplayDescriptor(CoreDevice device, Device requested, std::stop_token stop = {});
    Task<> discardDeviceSet(LogMetadata logMetadata, std::stop_token stop = {});
    void teardownDescriptorWait();
    void abandonDescriptorWait(const UUID& token);
    void finishDescriptorWait(const UUID& token);

    // Read by views and tests.
    const std::optional<CoreDevice>& resolvedDevice() const { return m_resolvedDevice; }
    const std::optional<CoreDisplayDescriptor>& displayDescriptor() const { return m_displayDescriptor; }
    const std::optional<SimulatorHostError>& lastError() const { return m_lastError; }
    bool hasConnectionTask() const { return m_connectionTask.has_value(); }
    const std::optional<CoreDeviceSet>& deviceSet() const { return m_deviceSet; }
    const std::optional<UUID>& descriptorWaitToken() const { return m_descriptorWaitToken; }
    bool hasDescriptorNotificationContinuation() const { return m_descriptorNotificationContinuation.has_value(); }
    const std::optional<std::uint64_t>& descriptorRegistrationID() const { return m_descriptorRegistrationID; }
    const std::optional<CoreDeviceSet>& descriptorDeviceSet() const { return m_descriptorDeviceSet; }
    const std::optional<Device::ID>& connectingDeviceID() const { return m_connectingDeviceID; }
    const std::optional<ConnectionFailure>& lastConnectionFailure() const { return m_lastConnectionFailure; }

signals:
    void changed();

private:
    Task<> performConnection(Device device, UUID attempt, std::stop_token stop);
    void finishConnection(const UUID& attempt);

    std::optional<CoreDevice> m_resolvedDevice;
    std::optional<CoreDisplayDescriptor> m_displayDescriptor;
    std::optional<SimulatorHostError> m_lastError;
    std::optional<TaskHandle> m_connectionTask;
    std::optional<CoreDeviceSet> m_deviceSet;
    std::optional<UUID> m_descriptorWaitToken;
    std::optional<NotificationContinuation> m_descriptorNotificationContinuation;
    std::optional<std::uint64_t> m_descriptorRegistrationID;
    std::optional<CoreDeviceSet> m_descriptorDeviceSet;
    std::optional<Device::ID> m_connectingDeviceID;
    std::optional<ConnectionFailure> m_lastConnectionFailure;
    // Which attempt is the current one: a superseded attempt changes nothing when it ends.
    std::optional<UUID> m_attempt;
};

} // namespace vorlix
