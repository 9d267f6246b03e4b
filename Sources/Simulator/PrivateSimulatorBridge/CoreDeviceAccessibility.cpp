// The device's accessibility-translation handle and requests, for the accessibility bridge of
// the embedded view and the translator.

#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"

#include "Platform/XPC/XPCConnection.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

namespace vorlix {

namespace {

struct AccessibilitySelectors {
    Selector token = Selector::named("accessibilityPlatformTranslationToken");
    Selector connection = Selector::named("accessibilityConnection");
    Selector sendAsync = Selector::named("sendAccessibilityRequestAsync:completionQueue:completionHandler:");
    Selector messageWithRequest = Selector::named("_xpcMessageWithAXRequest:");
    Selector responseFromMessage = Selector::named("_axResponseFromXPCMessage:");
};

const AccessibilitySelectors& accessibilitySelectors()
{
    static const AccessibilitySelectors made;
    return made;
}

// A class method of SimDevice called with one argument; nil when the class or method is missing.
RtValue callDeviceClass(const Selector& selector, const RtValue& argument)
{
    const RtClassRef cls = ObjectRuntime::classNamed("SimDevice");
    const auto imp = cls ? bridge::classMethodImplementation(selector, cls) : std::nullopt;
    return imp ? callImp(*imp, cls, selector, argument) : RtValue();
}

} // namespace

std::optional<std::string> CoreDevice::accessibilityPlatformTranslationToken() const
{
    const auto& sel = accessibilitySelectors();
    const auto imp = bridge::methodImplementation(sel.token, accessibilityBase());
    return imp ? bridge::stringValue(callImp(*imp, accessibilityBase(), sel.token)) : std::nullopt;
}

RtValue CoreDevice::sendAccessibilityRequest(const RtValue& request) const
{
    const auto& sel = accessibilitySelectors();
    const RtObject& target = accessibilityBase();
    if (const auto imp = bridge::methodImplementation(sel.connection, target)) {
        const RtValue connection = callImp(*imp, target, sel.connection);
        if (!connection.isNil()) {
            const RtValue message = callDeviceClass(sel.messageWithRequest, request);
            if (message.isNil())
                return {};
            const RtValue reply = XPCConnection::sendMessageWithReplySync(connection, message);
            return callDeviceClass(sel.responseFromMessage, reply);
        }
    }
    if (const auto imp = bridge::methodImplementation(sel.sendAsync, target)) {
        auto ignored = std::make_shared<const RtBlock>(RtBlock { [](std::span<const RtValue>) {} });
        callImp(*imp, target, sel.sendAsync, request, CoreSimulatorActor::shared().queue(), RtBlockRef(ignored));
    }
    return {};
}

} // namespace vorlix
