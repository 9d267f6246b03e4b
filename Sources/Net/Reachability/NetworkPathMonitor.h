#pragma once

#include <functional>
#include <memory>

namespace vorlix {

// Tells its owner whether the network path is usable; the first report may come late.
class NetworkPathMonitor {
public:
    virtual ~NetworkPathMonitor() = default;
    // Called once; reports arrive on the main thread, the first as soon as the state is known.
    virtual void start(std::function<void(bool satisfied)> onUpdate) = 0;
    // The system's reachability: Online counts as satisfied. Without a reachability backend the
    // path is reported satisfied once, so reconnection is not held up forever by a machine
    // that cannot tell.
    static std::unique_ptr<NetworkPathMonitor> system();
};

} // namespace vorlix
