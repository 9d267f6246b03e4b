#pragma once

#include "BuildPipeline/Run/RunDestination.h"
#include "Simulator/Models/Device.h"

#include <string>

namespace vorlix {

// A physical iPhone, iPad or Apple Watch that Xcode's device tool sees, and the device of a run
// on it: no description and no controls.
struct ConnectedDevice : HandleWithoutControls {
    std::string id;
    std::string udid;
    std::string name;
    std::string modelName;
    Device::Family family = Device::Family::unknown;
    bool isPaired = false;

    bool operator==(const ConnectedDevice&) const = default;
};

} // namespace vorlix
