#include "Simulator/SimulatorHosting/InternalDevicePool.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Simulator/PrivateSimulatorBridge/CoreScreen.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

#include <cerrno>
#include <fstream>
#include <iterator>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Cause = SimulatorHostError::Case;

SimulatorHostError failure(Cause cause, std::string details, std::exception_ptr underlying = nullptr)
{
    return SimulatorHostError(
        cause, SimulatorHostError::Details { .underlyingError = std::move(underlying), .internalDetails = std::move(details) });
}

// The capture writes PNG whatever the name says, so the name says so too; ".PNG" is already right.
fs::path withPNGExtension(fs::path path)
{
    std::string extension = path.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == "png")
        return path;
    path.replace_extension("png");
    return path;
}

Data readWhole(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw FileSystemError("read", path, errno ? errno : ENOENT);
    Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        throw FileSystemError("read", path, errno ? errno : EIO);
    return bytes;
}

} // namespace

Task<SimulatorScreenshot> InternalDevicePool::captureScreenshot(Device device, std::optional<fs::path> destination, std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    // The value as handed in decides: a simulator booted behind the borrower's back is not asked.
    if (device.state != Device::State::booting && device.state != Device::State::booted)
        throw SimulatorHostError(Cause::deviceNotBooted);
    const CoreDevice core = co_await coreDevice(device, stop);
    const fs::path output = withPNGExtension(
        destination ? *destination : AppPaths::temporary() / ("VorlixSimulatorScreenshot-" + UUID::random().uuidString()));

    const auto io = core.io();
    if (!io)
        throw failure(Cause::failedToCaptureSimulatorScreenshot, "SimDevice io object missing.");
    const auto screen = CoreScreen::make(io->mainDisplayDescriptor());
    if (!screen)
        throw failure(Cause::displayDescriptorMissing, "No SimScreen descriptor found for screenshot capture.");
    const auto service = CoreScreenCaptureService::make(io->screenCaptureDescriptor());
    if (!service)
        throw failure(Cause::failedToCaptureSimulatorScreenshot, "No SimScreenCaptureService descriptor found for screenshot capture.");

    co_await CoreScreenCaptureService::captureScreenshot(*service, *screen, output.string(), stop);
    CoreSimulatorActor::shared().assertIsCurrent();
    try {
        co_return SimulatorScreenshot { output, readWhole(output) };
    } catch (const FileSystemError&) {
        throw failure(
            Cause::failedToCaptureSimulatorScreenshot, "Screenshot not found at " + output.string() + ".", std::current_exception());
    }
}

} // namespace vorlix
