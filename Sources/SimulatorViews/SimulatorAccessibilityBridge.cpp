/*
 * Answers the accessibility translator's selector calls for one device and one view. The factory
 * builds the bridge first and then a runtime object whose closures lock a weak pointer to it and
 * forward to the matching member. Tokens are compared with the device's current one before a
 * service does its work, and a mismatch yields nil or the unchanged input. Frames travel as
 * dictionaries, so two helpers turn them into QRectF and back.
 */
#include "SimulatorViews/SimulatorAccessibilityBridge.h"

#include "SimulatorViews/SimulatorBridgePlatformView.h"

namespace vorlix {

namespace {

// All four keys must be present and convertible to a number. One missing key gives nullopt, so the
// caller hands back the original frame and never a partly filled one.
std::optional<QRectF> rectOf(const RtValue& value)
{
    const auto* fields = value.as<RtValue::Dictionary>();
    if (!fields)
        return std::nullopt;
    double numbers[4];
    const char* keys[] = { "x", "y", "width", "height" };
    for (std::size_t i = 0; i < 4; ++i) {
        const auto it = fields->find(keys[i]);
        const auto number = it == fields->end() ? std::nullopt : bridge::doubleValue(it->second);
        if (!number)
            return std::nullopt;
        numbers[i] = *number;
    }
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

RtValue rectValue(const QRectF& rect)
{
    return RtValue::Dictionary { { "x", rect.x() }, { "y", rect.y() }, { "width", rect.width() }, { "height", rect.height() } };
}

// The object the translator reaches the bridge through. Its methods hold the bridge weakly, so
// the translator keeping its delegate keeps no device or view alive.
RtObject makeDelegateObject(const std::shared_ptr<SimulatorAccessibilityBridge>& bridge)
{
    // The class is made anew for each bridge because its closures capture that bridge; a shared
    // class would send every delegate's calls to the first one.
    auto cls = std::make_shared<RtClass>("SimulatorAccessibilityBridge", ObjectRuntime::classNamed("NSObject"));
    const std::weak_ptr<SimulatorAccessibilityBridge> weak = bridge;
    cls->addInstanceMethod(SimulatorAccessibilityBridge::bridgeCallbackSelector, { RtKind::text },
        [weak](const RtValue&, Selector, std::span<const RtValue> arguments) -> RtValue {
            const auto strong = weak.lock();
            return strong ? strong->bridgeCallback(arguments[0]) : RtValue();
        });
    cls->addInstanceMethod(SimulatorAccessibilityBridge::convertFrameSelector, { RtKind::dictionary, RtKind::text },
        [weak](const RtValue&, Selector, std::span<const RtValue> arguments) -> RtValue {
            const auto strong = weak.lock();
            // With the bridge gone the frame comes back untouched, the same answer
            // convertPlatformFrameToSystem gives without a view.
            return strong ? strong->convertPlatformFrameToSystem(arguments[0], arguments[1]) : arguments[0];
        });
    cls->addInstanceMethod(SimulatorAccessibilityBridge::rootParentSelector, { RtKind::text },
        [weak](const RtValue&, Selector, std::span<const RtValue> arguments) -> RtValue {
            const auto strong = weak.lock();
            return strong ? strong->rootParent(arguments[0]) : RtValue();
        });
    return ObjectRuntime::makeInstance(cls);
}

} // namespace

SimulatorAccessibilityBridge::SimulatorAccessibilityBridge(
    SimulatorBridgePlatformView* view, CoreDevice device, std::shared_ptr<CoreAXTranslator> translator, std::uint32_t displayID)
    : m_view(view)
    , m_device(std::move(device))
    , m_translator(std::move(translator))
    , m_displayID(displayID)
{ }

std::shared_ptr<SimulatorAccessibilityBridge> SimulatorAccessibilityBridge::make(
    SimulatorBridgePlatformView* view, CoreDevice device, std::shared_ptr<CoreAXTranslator> translator, std::uint32_t displayID)
{
    auto bridge = std::make_shared<SimulatorAccessibilityBridge>(view, std::move(device), std::move(translator), displayID);
    // The closures need a weak pointer to a bridge already owned by a shared_ptr, so this can't
    // move into the constructor. A bridge constructed directly has no delegate object set.
    bridge->m_object = makeDelegateObject(bridge);
    return bridge;
}

bool SimulatorAccessibilityBridge::tokenMatches(const RtValue& token, const std::optional<std::string>& deviceToken)
{
    const auto* text = token.as<std::string>();
    if (text && deviceToken)
        return *text == *deviceToken;
    // Reached when at least one side is missing. A token that isn't text counts as missing: "A"
    // against a device without a token is false, nil against the same device is true.
    return !text && !deviceToken;
}

RtValue SimulatorAccessibilityBridge::bridgeCallback(const RtValue& token) const
{
    // Runs on whatever thread the translator calls it on: it touches the device only.
    auto block = std::make_shared<const RtBlock>(
        RtBlock { {}, [token, device = m_device](std::span<const RtValue> arguments) -> RtValue {
                     // The device's token is read again for each request, so a block kept across a
                     // token change starts answering nil. The emptiness test comes first because
                     // front() needs an element.
                     if (arguments.empty() || !tokenMatches(token, device.accessibilityPlatformTranslationToken()))
                         return {};
                     return device.sendAccessibilityRequest(arguments.front());
                 } });
    return RtBlockRef(block);
}

RtValue SimulatorAccessibilityBridge::convertPlatformFrameToSystem(const RtValue& frame, const RtValue& token) const
{
    const auto rect = rectOf(frame);
    if (!rect || !m_view || !tokenMatches(token, m_device.accessibilityPlatformTranslationToken()))
        return frame;
    return rectValue(m_view->screenRect(*rect));
}

RtValue SimulatorAccessibilityBridge::rootParent(const RtValue& token) const
{
    if (!m_view || !tokenMatches(token, m_device.accessibilityPlatformTranslationToken()))
        return {};
    return m_view->accessibilityElement();
}

} // namespace vorlix
