#include "Simulator/PrivateSimulatorBridge/CoreScreen.h"

#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

namespace vorlix {

namespace {

constexpr std::string_view captureName = "captureScreenshotFromScreen:maskPolicy:imageType:outputFile:completionQueue:completionHandler:";

const Selector& screenPropertiesSelector()
{
    static const Selector selector = Selector::named("screenProperties");
    return selector;
}

const Selector& captureSelector()
{
    static const Selector selector = Selector::named(captureName);
    return selector;
}

} // namespace

std::optional<CoreScreen> CoreScreen::make(const RtObject& object)
{
    if (!object || !ObjectRuntime::respondsToSelector(object, screenPropertiesSelector()))
        return std::nullopt;
    return CoreScreen(object);
}

std::optional<CoreScreenCaptureService> CoreScreenCaptureService::make(const RtObject& object)
{
    if (!object || !ObjectRuntime::respondsToSelector(object, captureSelector()))
        return std::nullopt;
    return CoreScreenCaptureService(object);
}

Task<> CoreScreenCaptureService::captureScreenshot(
    CoreScreenCaptureService service, CoreScreen screen, std::string outputFile, std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    if (!ObjectRuntime::respondsToSelector(service.base(), captureSelector()))
        throw bridge::incompatibleFramework("SimScreenCaptureService " + std::string(captureName) + " selector missing");
    std::vector<RtValue> arguments { RtValue(screen.base()), RtValue(std::uint64_t(0)), RtValue(std::uint64_t(0)),
        RtValue(std::move(outputFile)) };
    const std::vector<RtValue> values = co_await bridge::callWithCompletion(
        service.base(), captureSelector(), std::move(arguments), bridge::CompletionQueue::actor, stop);
    const auto* error = values.empty() ? nullptr : values.front().as<std::shared_ptr<const RtError>>();
    if (error && *error)
        throw SimulatorHostError(
            SimulatorHostError::Case::failedToCaptureSimulatorScreenshot, { .underlyingError = std::make_exception_ptr(**error) });
}

} // namespace vorlix
