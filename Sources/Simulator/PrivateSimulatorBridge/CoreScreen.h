#pragma once

#include "Base/Async/Task.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorObject.h"
#include "Simulator/PrivateSimulatorBridge/DefaultKey.h"

#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// A screen of a device, as the screen capture takes it: a port descriptor that answers
// "screenProperties".
class CoreScreen : public CoreSimulatorObject<DefaultKey> {
public:
    static std::optional<CoreScreen> make(const RtObject& object);

private:
    using CoreSimulatorObject::CoreSimulatorObject;
};

// The device's screen-capture service.
class CoreScreenCaptureService : public CoreSimulatorObject<DefaultKey> {
public:
    static std::optional<CoreScreenCaptureService> make(const RtObject& object);

    // Writes a picture of the screen to `outputFile` (the framework's format for the fixed
    // options: mask policy 0, image type 0). Runs on the CoreSimulatorActor's thread, where the
    // framework's completion arrives too.
    static Task<> captureScreenshot(CoreScreenCaptureService service, CoreScreen screen, std::string outputFile, std::stop_token stop = {});

private:
    using CoreSimulatorObject::CoreSimulatorObject;
};

} // namespace vorlix
