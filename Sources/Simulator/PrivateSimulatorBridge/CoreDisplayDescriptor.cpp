#include "Simulator/PrivateSimulatorBridge/CoreDisplayDescriptor.h"

#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"

namespace vorlix {

namespace {

// Made once per process; function-local statics are initialised once, safely from any thread.
const Selector& stateSelector()
{
    static const Selector selector = Selector::named("state");
    return selector;
}

const Selector& displayClassSelector()
{
    static const Selector selector = Selector::named("displayClass");
    return selector;
}

const Selector& framebufferSelector()
{
    static const Selector selector = Selector::named("framebufferSurface");
    return selector;
}

const Selector& maskedFramebufferSelector()
{
    static const Selector selector = Selector::named("maskedFramebufferSurface");
    return selector;
}

const Selector& surfacesChangeSelector()
{
    static const Selector selector = Selector::named("registerCallbackWithUUID:ioSurfacesChangeCallback:");
    return selector;
}

const Selector& surfaceChangeSelector()
{
    static const Selector selector = Selector::named("registerCallbackWithUUID:ioSurfaceChangeCallback:");
    return selector;
}

const Selector& damageSelector()
{
    static const Selector selector = Selector::named("registerCallbackWithUUID:damageRectanglesCallback:");
    return selector;
}

const Selector& unregisterSelector()
{
    static const Selector selector = Selector::named("unregisterCallbackWithUUID:");
    return selector;
}

IOSurfaceRef surfaceAnswer(const RtObject& descriptor, const Selector& selector)
{
    const auto imp = bridge::methodImplementation(selector, descriptor);
    if (!imp)
        return nullptr;
    const RtValue answer = callImp(*imp, descriptor, selector);
    const auto* surface = answer.as<IOSurfaceRef>();
    return surface ? *surface : nullptr;
}

// An NSValue of a rectangle, as the framework boxes them.
std::optional<FramebufferDamageRect> rectangle(const RtValue& value)
{
    const auto* box = value.as<RtValue::Dictionary>();
    if (!box)
        return std::nullopt;
    const auto number = [&](std::string_view key) -> std::optional<double> {
        const auto it = box->find(key);
        return it == box->end() ? std::nullopt : bridge::doubleValue(it->second);
    };
    const auto x = number("x");
    const auto y = number("y");
    const auto width = number("width");
    const auto height = number("height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return FramebufferDamageRect { *x, *y, *width, *height };
}

} // namespace

DisplayClass DisplayClass::fromRaw(std::uint16_t raw)
{
    switch (raw) {
    case 0: return main();
    case 1: return secondary();
    default: return unknown(raw);
    }
}

std::optional<DisplayClass> CoreDisplayDescriptorState::displayClass() const
{
    const auto imp = bridge::methodImplementation(displayClassSelector(), base());
    if (!imp)
        return std::nullopt;
    // A 16-bit value on the platform: only its low bits are the class.
    const auto raw = bridge::intValue(callImp(*imp, base(), displayClassSelector()));
    return DisplayClass::fromRaw(static_cast<std::uint16_t>(raw.value_or(0)));
}

std::optional<CoreDisplayDescriptor> CoreDisplayDescriptor::mainDisplay(const CoreDevice& device)
{
    const auto io = device.io();
    if (!io)
        return std::nullopt;
    for (const CoreDeviceIOPort& port : io->ports()) {
        const RtObject descriptor = port.descriptor();
        if (!descriptor)
            continue;
        if (!ObjectRuntime::respondsToSelector(descriptor, framebufferSelector())
            && !ObjectRuntime::respondsToSelector(descriptor, maskedFramebufferSelector()))
            continue;
        const auto state = CoreDisplayDescriptor(descriptor).state();
        if (!state)
            continue;
        const auto displayClass = state->displayClass();
        if (displayClass == DisplayClass::main())
            return CoreDisplayDescriptor(descriptor);
    }
    return std::nullopt;
}

std::optional<CoreDisplayDescriptorState> CoreDisplayDescriptor::state() const
{
    const auto imp = bridge::methodImplementation(stateSelector(), base());
    if (!imp)
        return std::nullopt;
    const RtValue answer = callImp(*imp, base(), stateSelector());
    const auto* object = answer.as<RtObject>();
    return object ? std::optional<CoreDisplayDescriptorState>(CoreDisplayDescriptorState(*object)) : std::nullopt;
}

IOSurfaceRef CoreDisplayDescriptor::framebufferSurface() const
{
    return surfaceAnswer(base(), framebufferSelector());
}

IOSurfaceRef CoreDisplayDescriptor::maskedFramebufferSurface() const
{
    return surfaceAnswer(base(), maskedFramebufferSelector());
}

std::optional<CoreSimulatorFramebufferRegistration> CoreDisplayDescriptor::registerFramebufferCallbacks(
    SurfaceCallback surfaceCallback, DamageCallback damageCallback) const
{
    const RtObject& descriptor = base();
    const Selector& surfaceSelector
        = ObjectRuntime::respondsToSelector(descriptor, surfacesChangeSelector()) ? surfacesChangeSelector() : surfaceChangeSelector();
    if (!ObjectRuntime::respondsToSelector(descriptor, surfaceSelector))
        return std::nullopt;
    const auto surfaceImp = ObjectRuntime::methodForSelector(descriptor, surfaceSelector);
    if (!surfaceImp || !ObjectRuntime::respondsToSelector(descriptor, damageSelector()))
        return std::nullopt;
    const auto damageImp = ObjectRuntime::methodForSelector(descriptor, damageSelector());
    if (!damageImp)
        return std::nullopt;

    CoreSimulatorFramebufferRegistration registration { .uuid = UUID::random(), .surfaceCallback = {}, .damageCallback = {} };
    registration.surfaceCallback
        = std::make_shared<RtBlock>(RtBlock { [callback = std::move(surfaceCallback)](std::span<const RtValue> arguments) {
              callback(arguments.empty() ? RtValue() : arguments.front());
          } });
    registration.damageCallback
        = std::make_shared<RtBlock>(RtBlock { [callback = std::move(damageCallback)](std::span<const RtValue> arguments) {
              std::vector<FramebufferDamageRect> damage;
              if (!arguments.empty())
                  if (const auto* values = arguments.front().as<RtValue::Array>())
                      for (const RtValue& value : *values)
                          if (const auto rect = rectangle(value))
                              damage.push_back(*rect);
              callback(std::move(damage));
          } });
    callImp(*surfaceImp, descriptor, surfaceSelector, registration.uuid, registration.surfaceCallback);
    callImp(*damageImp, descriptor, damageSelector(), registration.uuid, registration.damageCallback);
    return registration;
}

void CoreDisplayDescriptor::unregisterFramebufferCallbacks(const CoreSimulatorFramebufferRegistration& registration) const
{
    if (const auto imp = bridge::methodImplementation(unregisterSelector(), base()))
        callImp(*imp, base(), unregisterSelector(), registration.uuid);
}

} // namespace vorlix
