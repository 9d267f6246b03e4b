#pragma once

#include "Base/Async/Task.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"

#include <set>
#include <stop_token>
#include <string>

namespace vorlix {

// Loads framework bundles once per path. Lives on the main thread; the bundle's files are read
// on a worker, so other bridge work goes on while a framework loads.
class FrameworkLoader {
public:
    static FrameworkLoader& shared();

    // The bundle object for `path`, loaded the first time; throws SimulatorHostError
    // (incompatibleFramework) with "Framework bundle missing at PATH" or "Failed to load
    // framework at PATH". A path stays loaded even when its folder goes later.
    Task<RtObject> loadFramework(std::string path, std::stop_token stop = {});

    bool isLoaded(const std::string& path) const { return m_loadedFrameworks.contains(path); }

private:
    FrameworkLoader() = default;
    std::set<std::string> m_loadedFrameworks;
};

} // namespace vorlix
