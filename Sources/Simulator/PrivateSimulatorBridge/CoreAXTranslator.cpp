#include "Simulator/PrivateSimulatorBridge/CoreAXTranslator.h"

#include "Base/Files/SystemPaths.h"
#include "Base/Logging/Logger.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorObject.h"
#include "Simulator/PrivateSimulatorBridge/FrameworkLoader.h"

namespace vorlix {

namespace {

struct Selectors {
    Selector sharedInstance = Selector::named("sharedInstance");
    Selector setSupportsDelegateTokens = Selector::named("setSupportsDelegateTokens:");
    Selector setBridgeTokenDelegate = Selector::named("setBridgeTokenDelegate:");
    Selector frontmostApplication = Selector::named("frontmostApplicationWithDisplayId:bridgeDelegateToken:");
    Selector objectAtPoint = Selector::named("objectAtPoint:displayId:bridgeDelegateToken:");
    Selector macPlatformElement = Selector::named("macPlatformElementFromTranslation:");
};

const Selectors& selectors()
{
    static const Selectors made;
    return made;
}

const Logger& coreAXTranslatorLogger()
{
    static const Logger instance("vorlix", "CoreAXTranslator");
    return instance;
}

RtValue tokenValue(const std::optional<std::string>& token)
{
    return token ? RtValue(*token) : RtValue();
}

} // namespace

Task<std::shared_ptr<CoreAXTranslator>> CoreAXTranslator::make(std::stop_token stop)
{
    co_await FrameworkLoader::shared().loadFramework(SystemPaths::path(frameworkPath).string(), stop);
    const auto& sel = selectors();
    const RtClassRef cls = ObjectRuntime::classNamed("AXPTranslator");
    const auto imp = cls ? bridge::classMethodImplementation(sel.sharedInstance, cls) : std::nullopt;
    const RtValue instance = imp ? callImp(*imp, cls, sel.sharedInstance) : RtValue();
    const auto* object = instance.as<RtObject>();
    if (!object || !*object)
        throw bridge::incompatibleFramework("AXPTranslator.sharedInstance unavailable");
    co_return std::make_shared<CoreAXTranslator>(*object);
}

void CoreAXTranslator::installBridgeTokenDelegate(const RtValue& delegate) const
{
    const auto& sel = selectors();
    const auto supports = bridge::methodImplementation(sel.setSupportsDelegateTokens, base());
    const auto install = bridge::methodImplementation(sel.setBridgeTokenDelegate, base());
    if (!supports || !install)
        throw bridge::incompatibleFramework("AXPTranslator bridge token delegate selectors missing");
    callImp(*supports, base(), sel.setSupportsDelegateTokens, true);
    callImp(*install, base(), sel.setBridgeTokenDelegate, delegate);
}

void CoreAXTranslator::removeBridgeTokenDelegate() const
{
    try {
        installBridgeTokenDelegate(RtValue());
    } catch (const SimulatorHostError& error) {
        coreAXTranslatorLogger().debug("the bridge token delegate stays: {}", error.description());
    }
}

void CoreAXTranslator::setBridgeTokenDelegate(const RtValue& delegate) const
{
    if (delegate.isNil())
        removeBridgeTokenDelegate();
    else
        installBridgeTokenDelegate(delegate);
}

std::optional<CoreAXPlatformElement> CoreAXTranslator::platformElement(const RtValue& translation) const
{
    if (!translation.as<RtObject>())
        return std::nullopt;
    const auto& sel = selectors();
    const auto imp = bridge::methodImplementation(sel.macPlatformElement, base());
    if (!imp)
        return std::nullopt;
    const RtValue element = callImp(*imp, base(), sel.macPlatformElement, translation);
    const auto* object = element.as<RtObject>();
    return object && *object ? std::optional(CoreAXPlatformElement(*object)) : std::nullopt;
}

std::optional<CoreAXPlatformElement> CoreAXTranslator::frontmostApplication(
    std::uint32_t displayID, const std::optional<std::string>& token) const
{
    const auto& sel = selectors();
    const auto imp = bridge::methodImplementation(sel.frontmostApplication, base());
    if (!imp)
        return std::nullopt;
    return platformElement(callImp(*imp, base(), sel.frontmostApplication, std::uint64_t(displayID), tokenValue(token)));
}

std::optional<CoreAXPlatformElement> CoreAXTranslator::object(
    Point point, std::uint32_t displayID, const std::optional<std::string>& token) const
{
    const auto& sel = selectors();
    const auto imp = bridge::methodImplementation(sel.objectAtPoint, base());
    if (!imp)
        return std::nullopt;
    const RtValue::Dictionary at { { "x", point.x }, { "y", point.y } };
    return platformElement(callImp(*imp, base(), sel.objectAtPoint, at, std::uint64_t(displayID), tokenValue(token)));
}

} // namespace vorlix
