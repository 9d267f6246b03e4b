#pragma once

#include "Base/Async/Task.h"
#include "Simulator/Display/DeviceOrientation.h"
#include "Simulator/SimulatorHosting/SimulatorScreenshot.h"

#include <memory>
#include <stop_token>

namespace vorlix {

// One place the composer can take a screenshot of the running app from: the Simulator app's
// preview (its first slot), the embedded preview's selected tab, or the simulator device of an
// agent project's selected tab. The window that shows the previews hands them in. Main thread.
class ComposerScreenshotSource {
public:
    virtual ~ComposerScreenshotSource() = default;

    // Whether "Add Screenshot" may use this source now.
    virtual bool isReady() const = 0;
    // Whether a capture goes to this source; an agent device is asked without its slot's run
    // status, which only readiness looks at.
    virtual bool canCapture() const { return isReady(); }
    // The raw capture, its failures as RunDestinationError.
    virtual Task<SimulatorScreenshot> captureScreenshot(std::stop_token stop = {}) = 0;
    // The device's orientation now, read after the capture.
    virtual DeviceOrientation orientation() const = 0;
};

// The sources in the order they are asked; any may be absent.
struct ComposerScreenshotSources {
    std::shared_ptr<ComposerScreenshotSource> xcodeSimPreview;
    std::shared_ptr<ComposerScreenshotSource> embeddedPreview;
    std::shared_ptr<ComposerScreenshotSource> agentProjectDevice;
};

} // namespace vorlix
