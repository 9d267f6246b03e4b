#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreAXTranslator.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"
#include "SimulatorViews/SimulatorBridgePlatformView.h"

#include <QPointer>

#include <cstdint>
#include <memory>

namespace vorlix {

// The accessibility translator's bridge-token delegate for one device shown in one embedded
// view: the translator calls it by selector (it is an object of the object runtime) for the
// channel its requests take to the device, for the conversion of element frames to the host's
// screen and for the root parent of the translated tree. Each call is served only for the
// token of its own device. It holds the view weakly: once the view is gone, it answers nothing
// (or the frame it was given).
class SimulatorAccessibilityBridge {
public:
    // Delegate tokens switched on, then this delegate set; the translator's failure is thrown.
    static constexpr std::string_view bridgeCallbackSelector = "accessibilityTranslationDelegateBridgeCallbackWithToken:";
    static constexpr std::string_view convertFrameSelector = "accessibilityTranslationConvertPlatformFrameToSystem:withToken:";
    static constexpr std::string_view rootParentSelector = "accessibilityTranslationRootParentWithToken:";

    static std::shared_ptr<SimulatorAccessibilityBridge> make(
        SimulatorBridgePlatformView* view, CoreDevice device, std::shared_ptr<CoreAXTranslator> translator, std::uint32_t displayID);

    SimulatorBridgePlatformView* view() const { return m_view; }
    const CoreDevice& device() const { return m_device; }
    const std::shared_ptr<CoreAXTranslator>& translator() const { return m_translator; }
    std::uint32_t displayID() const { return m_displayID; }
    // What the translator holds as its delegate.
    const RtObject& object() const { return m_object; }

    // A token matches when it is text equal to the device's current token, or when neither is
    // there (no text token, a device without a token).
    static bool tokenMatches(const RtValue& token, const std::optional<std::string>& deviceToken);

    // The three services, as the translator reaches them through the object.
    // A block taking one request and answering the device's response (nil on a mismatch).
    RtValue bridgeCallback(const RtValue& token) const;
    // A rectangle in device points ({x, y, width, height}) in the host's screen coordinates.
    RtValue convertPlatformFrameToSystem(const RtValue& frame, const RtValue& token) const;
    // The view's accessibility element; nil on a mismatch or once the view is gone.
    RtValue rootParent(const RtValue& token) const;

    SimulatorAccessibilityBridge(
        SimulatorBridgePlatformView* view, CoreDevice device, std::shared_ptr<CoreAXTranslator> translator, std::uint32_t displayID);

private:
    QPointer<SimulatorBridgePlatformView> m_view;
    CoreDevice m_device;
    std::shared_ptr<CoreAXTranslator> m_translator;
    std::uint32_t m_displayID;
    RtObject m_object;
};

} // namespace vorlix
