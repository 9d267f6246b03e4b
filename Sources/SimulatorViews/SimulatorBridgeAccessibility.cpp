// The embedded view's accessibility: attaching the translator's bridge after a connection and
// the view's answers, which hand over to the translator while a bridge is attached.

#include "Base/Logging/Logger.h"
#include "SimulatorViews/ActorHop.h"
#include "SimulatorViews/SimulatorAccessibilityBridge.h"
#include "SimulatorViews/SimulatorBridgePlatformView.h"
#include "Simulator/Models/LogMetadata.h"

namespace vorlix {

namespace {

// The check comes after every wait that precedes the attachment, as a stop or a newer connection
// may arrive while this coroutine is suspended.
const Logger& simulatorBridgeAccessibilityLogger()
{
    static const Logger instance("vorlix", "SimulatorBridgeAccessibility");
    return instance;
}

// The ids that go with the translator's queries for the frontmost application and for hit tests.
constexpr std::uint32_t mainDisplayID = 0;
constexpr std::uint32_t secondaryDisplayID = 2;

// The view as the translator's tree hangs from it: a group of the content subrole.
RtClassRef viewElementClass()
{
    // Built once, on first use, and shared by all instances. The role and subrole are fixed in the
    // class, while the label is stored in each instance and read back from the receiver.
    static const RtClassRef cls = [] {
        auto made = std::make_shared<RtClass>("SimulatorBridgePlatformView", nullptr);
        made->addInstanceMethod(
            "accessibilityRole", {}, [](const RtValue&, Selector, std::span<const RtValue>) -> RtValue { return "AXGroup"; });
        made->addInstanceMethod("accessibilitySubrole", {}, [](const RtValue&, Selector, std::span<const RtValue>) -> RtValue {
            return std::string(SimulatorBridgePlatformView::accessibilitySubrole);
        });
        made->addKey("accessibilityLabel");
        made->addInstanceMethod("accessibilityLabel", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            return ObjectRuntime::valueForKey(receiver, "accessibilityLabel");
        });
        return RtClassRef(made);
    }();
    return cls;
}

} // namespace

Task<> SimulatorBridgePlatformView::attachAccessibilityBridge(
    CoreDevice device, CoreDisplayDescriptor descriptor, UUID token, std::stop_token stop)
{
    // Every failure only ends the attachment: the connection stands without accessibility.
    const auto current = [&] { return !stop.stop_requested() && m_connectionToken == token; };
    if (!current())
        co_return;
    std::shared_ptr<CoreAXTranslator> translator;
    try {
        translator = co_await CoreAXTranslator::shared(stop);
    } catch (const SimulatorHostError& error) {
        simulatorBridgeAccessibilityLogger().debug("no accessibility for {}: {}", device.id().description(), error.description());
        co_return;
    }
    if (!current())
        co_return;
    // Captures a copy of the descriptor and nothing of the view, since it is handed to the
    // simulator actor to run.
    const auto readDisplayID = [descriptor] {
        const auto state = descriptor.state();
        const auto displayClass = state ? state->displayClass() : std::nullopt;
        // An unreadable state or an absent display class compares unequal to secondary, so it ends
        // up as the main display, 0.
        return displayClass == DisplayClass::secondary() ? secondaryDisplayID : mainDisplayID;
    };
    const std::uint32_t displayID = co_await onSimulatorActor<std::uint32_t>(readDisplayID, stop);
    if (!current())
        co_return;
    auto bridge = SimulatorAccessibilityBridge::make(this, device, translator, displayID);
    // Carries the failure out of the handler: C++ forbids co_await inside a catch block, and
    // reading the device's name for the log needs one.
    std::optional<std::string> refusal;
    try {
        // No suspension lies between the last check and the store of the bridge on the successful
        // path. Adding a co_await there would need another check before the member is set.
        translator->setBridgeTokenDelegate(bridge->object());
    } catch (const SimulatorHostError& error) {
        refusal = error.description();
    }
    if (refusal) {
        const auto readName = [device] { return device.name(); };
        LogMetadata metadata;
        metadata.deviceID = device.id();
        metadata.name = co_await onSimulatorActor<std::string>(readName, stop);
        simulatorBridgeAccessibilityLogger().debug("the translator refused the accessibility bridge of {} ({}): {}",
            metadata.name.value_or("Unknown"), device.id().description(), *refusal);
        co_return;
    }
    // Stored only after the translator accepted the delegate, so a refused bridge never switches
    // the view's answers over to the translator.
    m_accessibilityBridge = std::move(bridge);
}

void SimulatorBridgePlatformView::detachAccessibilityBridge()
{
    if (!m_accessibilityBridge)
        return;
    // The member is emptied before the delegate is removed, so a query arriving during the removal
    // already finds no bridge. The local pointer keeps the bridge alive for the call.
    const auto bridge = std::exchange(m_accessibilityBridge, nullptr);
    bridge->translator()->removeBridgeTokenDelegate();
}

// Stricter than tokenMatches: a device without a token gives no element here, although a missing
// token can match there.
std::optional<CoreAXPlatformElement> SimulatorBridgePlatformView::frontmostApplicationElement() const
{
    if (!m_accessibilityBridge)
        return std::nullopt;
    const auto token = m_accessibilityBridge->device().accessibilityPlatformTranslationToken();
    if (!token)
        return std::nullopt;
    return m_accessibilityBridge->translator()->frontmostApplication(m_accessibilityBridge->displayID(), token);
}

// nullopt means there is no answer, and the Qt interface then falls back to the widget's own
// children. An empty vector is an answer: the application has no children.
std::optional<std::vector<CoreAXPlatformElement>> SimulatorBridgePlatformView::accessibilityChildren() const
{
    const auto application = frontmostApplicationElement();
    const auto children = application ? application->children() : std::nullopt;
    if (!children)
        return std::nullopt;
    std::vector<CoreAXPlatformElement> elements;
    // Entries that aren't objects, or are null objects, are dropped, so three entries with one nil
    // give two elements.
    for (const RtValue& child : *children)
        if (const auto* object = child.as<RtObject>(); object && *object)
            elements.emplace_back(*object);
    return elements;
}

// Takes a point in global coordinates and asks the translator in device coordinates. No bridge, no
// token or no matching device point gives nullopt.
std::optional<CoreAXPlatformElement> SimulatorBridgePlatformView::accessibilityHitTest(QPointF globalPoint) const
{
    if (!m_accessibilityBridge)
        return std::nullopt;
    const auto token = m_accessibilityBridge->device().accessibilityPlatformTranslationToken();
    const auto point = devicePoint(globalPoint);
    if (!token || !point)
        return std::nullopt;
    return m_accessibilityBridge->translator()->object({ point->x(), point->y() }, m_accessibilityBridge->displayID(), token);
}

std::vector<std::string> SimulatorBridgePlatformView::accessibilityParameterizedAttributeNames() const
{
    std::vector<std::string> names;
    // The name is offered only while a bridge is attached, the same condition under which
    // accessibilityAttributeValue answers it.
    if (m_accessibilityBridge)
        names.emplace_back(snapshotAttribute);
    return names;
}

RtValue SimulatorBridgePlatformView::accessibilityAttributeValue(
    const std::string& attribute, const std::optional<RtValue>& parameter) const
{
    if (!m_accessibilityBridge || attribute != snapshotAttribute)
        return {};
    // The view holds no value of its own for this attribute; the frontmost application's element
    // answers, with the parameter passed on unchanged.
    const auto application = frontmostApplicationElement();
    return application ? application->attributeValue(attribute, parameter) : RtValue();
}

RtValue SimulatorBridgePlatformView::accessibilityElement() const
{
    // Each call makes a new instance carrying the accessible name of that moment; a later rename
    // doesn't reach instances already handed out.
    return ObjectRuntime::makeInstance(viewElementClass(), { { "accessibilityLabel", accessibleName().toStdString() } });
}

} // namespace vorlix
