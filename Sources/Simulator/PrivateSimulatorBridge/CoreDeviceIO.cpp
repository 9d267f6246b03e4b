#include "Simulator/PrivateSimulatorBridge/CoreDeviceIO.h"

#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

namespace vorlix {

namespace {

const Selector& descriptorSelector()
{
    static const Selector selector = Selector::named("descriptor");
    return selector;
}

} // namespace

RtObject CoreDeviceIOPort::descriptor() const
{
    const RtValue answer = bridge::performIfResponds(descriptorSelector(), base());
    return answer.as<RtObject>() ? *answer.as<RtObject>() : nullptr;
}

std::optional<CoreDeviceIO> CoreDeviceIO::make(const RtValue& base)
{
    const auto* object = base.as<RtObject>();
    if (!object || !bridge::valueForKey(base, rawValue(Key::ports)).as<RtValue::Array>())
        return std::nullopt;
    return CoreDeviceIO(*object);
}

std::vector<CoreDeviceIOPort> CoreDeviceIO::ports() const
{
    std::vector<CoreDeviceIOPort> ports;
    for (const RtValue& element : objects(Key::ports).value_or(RtValue::Array {})) {
        CoreSimulatorActor::shared().assertIsCurrent();
        if (const auto* object = element.as<RtObject>())
            ports.emplace_back(*object);
    }
    return ports;
}

RtObject CoreDeviceIO::mainDisplayDescriptor() const
{
    static const Selector screenProperties = Selector::named("screenProperties");
    static const Selector state = Selector::named("state");
    static const Selector displayClass = Selector::named("displayClass");
    for (const CoreDeviceIOPort& port : ports()) {
        const RtObject descriptor = port.descriptor();
        if (!descriptor || !ObjectRuntime::respondsToSelector(descriptor, screenProperties)
            || !ObjectRuntime::respondsToSelector(descriptor, state))
            continue;
        const auto stateImp = bridge::methodImplementation(state, descriptor);
        if (!stateImp)
            continue;
        const RtValue stateObject = callImp(*stateImp, descriptor, state);
        if (!stateObject.as<RtObject>())
            continue;
        const auto classImp = bridge::methodImplementation(displayClass, stateObject);
        if (!classImp)
            continue;
        if (bridge::intValue(callImp(*classImp, stateObject, displayClass)) == 0)
            return descriptor;
    }
    return nullptr;
}

RtObject CoreDeviceIO::screenCaptureDescriptor() const
{
    static const Selector capture
        = Selector::named("captureScreenshotFromScreen:maskPolicy:imageType:outputFile:completionQueue:completionHandler:");
    for (const CoreDeviceIOPort& port : ports()) {
        const RtObject descriptor = port.descriptor();
        if (descriptor && ObjectRuntime::respondsToSelector(descriptor, capture))
            return descriptor;
    }
    return nullptr;
}

} // namespace vorlix
