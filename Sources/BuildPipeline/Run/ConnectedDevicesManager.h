#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/TaskHandle.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Observation/Observable.h"
#include "BuildPipeline/Run/ConnectedDevice.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorlix {

// The physical devices Xcode's device tool sees, refreshed every few seconds while at least one
// project window is shown. Lives on the main thread.
class ConnectedDevicesManager {
public:
    using Devices = std::map<Device::Family, std::vector<ConnectedDevice>>;

    static constexpr std::chrono::seconds refreshInterval { 3 };
    static constexpr int pairedDeviceLooks = 10;

    // The application's one manager, made on first use. It sleeps on the clock that is current
    // when it sleeps.
    static ConnectedDevicesManager& shared();
    // A manager of its own on that clock (tests).
    explicit ConnectedDevicesManager(Clock& clock = Clock::current());

    // The last refresh's devices by family (iPhone, iPad, watch), each in the tool's order.
    const Observable<Devices>& connectedDevices() const { return m_connectedDevices; }
    int activeProjectCount() const { return m_activeProjectCount; }
    bool isRefreshing() const { return m_refreshTask.has_value(); }

    // A shown project window wants the list kept current; the first starts the refreshing.
    void startObserving();
    // The last one gone stops it; the list keeps what it had.
    void stopObserving();
    // The device once it is listed as paired, looked for every few seconds, ten times at most.
    Task<std::optional<ConnectedDevice>> waitForPairedDevice(std::string id, std::stop_token stop = {});

    // The devices of the tool's report, or nothing when it is not one (a missing key or a value of
    // the wrong type anywhere). Devices without a tunnel and those of no known family are left out.
    static std::optional<Devices> devicesFromReport(const JSON& report);
    // One run of the tool; every failure answers no devices.
    static Task<Devices> fetchConnectedDevices(std::stop_token stop = {});

private:
    struct FollowsCurrentClock { };
    explicit ConnectedDevicesManager(FollowsCurrentClock) : m_clock(nullptr) { }
    Clock& clock() const { return m_clock ? *m_clock : Clock::current(); }
    static Task<> refresh(ConnectedDevicesManager* manager, std::weak_ptr<int> alive, std::stop_token stop);

    // None: the current clock.
    Clock* m_clock;
    Observable<Devices> m_connectedDevices;
    int m_activeProjectCount = 0;
    std::optional<TaskHandle> m_refreshTask;
    // A refresh that finishes its fetch after its manager went stores nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vorlix
