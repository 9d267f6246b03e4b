#include "Simulator/PrivateSimulatorBridge/CorePasteboardInterface.h"

#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

namespace vorlix {

namespace {

using Cause = SimulatorHostError::Case;

constexpr std::string_view interfaceClass = "SimPasteboardPlus.SimPasteboardInterface";
constexpr std::string_view listenerClass = "SimPasteboardPlus.SimPasteboardInterfaceListener";

} // namespace

RtValue bridge::allocateInstance(const RtClassRef& cls)
{
    static const Selector alloc = Selector::named("alloc");
    const std::string name = cls ? cls->name() : std::string();
    const auto imp = classMethodImplementation(alloc, cls);
    if (!imp)
        throw incompatibleFramework(name + " alloc selector missing");
    RtValue instance = callImp(*imp, cls, alloc);
    if (instance.isNil())
        throw simulatorPreparationFailure("Failed to allocate " + name + ".");
    return instance;
}

Task<std::shared_ptr<CorePasteboardInterface>> CorePasteboardInterface::make(CoreDevice device, RtValue hostPasteboard, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    CoreSimulatorActor& actor = CoreSimulatorActor::shared();
    actor.assertIsCurrent();
    static const Selector machServiceName = Selector::named("machServiceName");
    static const Selector initialiser = Selector::named("initWithConnectingToPort:managingPasteboard:delegate:delegateQueue:");

    const RtClassRef interface = ObjectRuntime::classNamed(interfaceClass);
    if (!interface)
        throw bridge::classMissing(interfaceClass);
    const RtClassRef listener = ObjectRuntime::classNamed(listenerClass);
    if (!listener)
        throw bridge::classMissing(listenerClass);
    const auto serviceName = bridge::classMethodImplementation(machServiceName, listener);
    if (!serviceName)
        throw bridge::incompatibleFramework("SimPasteboardInterfaceListener machServiceName selector missing");
    const std::string service = bridge::stringValue(callImp(*serviceName, listener, machServiceName)).value_or("");
    const std::uint32_t port = device.machServicePort(service);

    const RtValue allocated = bridge::allocateInstance(interface);
    const auto init = bridge::methodImplementation(initialiser, allocated);
    if (!init)
        throw bridge::incompatibleFramework(
            "SimPasteboardInterface initWithConnectingToPort:managingPasteboard:delegate:delegateQueue: selector missing");
    const RtValue base = callImp(*init, allocated, initialiser, std::uint64_t(port), hostPasteboard, RtValue(), actor.queue());
    const auto* object = base.as<RtObject>();
    if (!object || !*object)
        throw simulatorPreparationFailure("Failed to initialize SimPasteboardInterface.");
    co_return std::shared_ptr<CorePasteboardInterface>(new CorePasteboardInterface(*object));
}

void CorePasteboardInterface::send(std::string_view name) const
{
    const Selector sel = Selector::named(name);
    const auto imp = bridge::methodImplementation(sel, base());
    if (!imp)
        throw bridge::incompatibleFramework("SimPasteboardInterface " + std::string(name) + " selector missing");
    callImp(*imp, base(), sel);
}

RtValue CorePasteboardInterface::generalPasteboard()
{
    static const Selector general = Selector::named("generalPasteboard");
    const auto imp = bridge::classMethodImplementation(general, ObjectRuntime::classNamed("NSPasteboard"));
    return imp ? callImp(*imp, ObjectRuntime::classNamed("NSPasteboard"), general) : RtValue();
}

bool CorePasteboardInterface::hasItems(const RtValue& pasteboard)
{
    static const Selector items = Selector::named("pasteboardItems");
    const auto imp = bridge::methodImplementation(items, pasteboard);
    if (!imp)
        return false;
    const RtValue list = callImp(*imp, pasteboard, items);
    const auto* array = list.as<RtValue::Array>();
    return array && !array->empty();
}

} // namespace vorlix
