#pragma once

#include "Base/Core/UUID.h"
#include "Platform/ObjectRuntime/IOSurface.h"
#include "Platform/ObjectRuntime/RtValue.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vorlix::standin {

// The I/O object of a booted device (its display port and its screen-capture port); null when
// the device does not run. The same objects are answered for as long as one runtime runs it.
RtValue deviceIOObject(const DeviceSetStore& store, const UUID& udid);
void registerDeviceIO();

// The device's current surface, mapped afresh through its runtime; none when it does not run.
IOSurfaceRef currentSurface(const UUID& udid);
// Writes the device's current frame as a PNG file; the failure's text otherwise.
std::optional<std::string> captureScreen(const UUID& udid, const std::filesystem::path& output);

} // namespace vorlix::standin
