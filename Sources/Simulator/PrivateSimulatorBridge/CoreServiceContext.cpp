#include "Simulator/PrivateSimulatorBridge/CoreServiceContext.h"

#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

namespace vorlix {

CoreDeviceSet CoreServiceContext::deviceSet(const std::string& path) const
{
    static const Selector selector = Selector::named("deviceSetWithPath:error:");
    const auto imp = bridge::methodImplementation(selector, base());
    if (!imp)
        throw bridge::incompatibleFramework("CoreSimulator device set selector missing");
    RtErrorSlot slot;
    const RtValue set = callImp(*imp, base(), selector, path, &slot);
    if (const auto* object = set.as<RtObject>())
        return CoreDeviceSet(*object);
    throw SimulatorHostError(SimulatorHostError::Case::coreSimulatorDeviceSetNotFound,
        { .underlyingError = slot.error ? std::make_exception_ptr(*slot.error) : nullptr });
}

namespace {

// The elements that make a wrapper, in the framework's order; each is checked for the thread.
template<typename Wrapper>
std::vector<Wrapper> wrapEach(const RtValue::Array& elements)
{
    std::vector<Wrapper> wrappers;
    for (const RtValue& element : elements) {
        CoreSimulatorActor::shared().assertIsCurrent();
        if (auto wrapper = Wrapper::make(element))
            wrappers.push_back(std::move(*wrapper));
    }
    return wrappers;
}

} // namespace

std::vector<CoreDeviceType> CoreServiceContext::supportedDeviceTypes() const
{
    return wrapEach<CoreDeviceType>(objects(Key::supportedDeviceTypes).value_or(RtValue::Array {}));
}

std::vector<CoreDeviceRuntime> CoreServiceContext::supportedRuntimes() const
{
    return wrapEach<CoreDeviceRuntime>(objects(Key::supportedRuntimes).value_or(RtValue::Array {}));
}

} // namespace vorlix
