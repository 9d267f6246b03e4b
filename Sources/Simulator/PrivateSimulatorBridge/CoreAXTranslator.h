#pragma once

#include "Base/Async/Task.h"
#include "Simulator/PrivateSimulatorBridge/CoreAXPlatformElement.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vorlix {

// The accessibility translation framework's shared translator, which turns a simulated
// device's accessibility tree into Mac platform elements. Not bound to the CoreSimulatorActor:
// its operations run on the thread of whoever asks (the accessibility bridge's).
class CoreAXTranslator final : public CoreAXObject {
public:
    static constexpr std::string_view frameworkPath = "/System/Library/PrivateFrameworks/AccessibilityPlatformTranslation.framework";

    // A point in the translator's coordinates: the device's points, origin top left.
    struct Point {
        double x = 0;
        double y = 0;
    };

    // Loads the framework (the loader's error is thrown unchanged) and wraps the shared
    // instance anew; incompatibleFramework "AXPTranslator.sharedInstance unavailable" when the
    // class, its class method or the instance is missing.
    static Task<std::shared_ptr<CoreAXTranslator>> make(std::stop_token stop = {});
    static Task<std::shared_ptr<CoreAXTranslator>> shared(std::stop_token stop = {}) { return make(stop); }

    // Delegate tokens switched on, then the delegate set; when the translator lacks either
    // selector neither is sent, and it fails with incompatibleFramework.
    void installBridgeTokenDelegate(const RtValue& delegate) const;
    // The same with no delegate; a failure is dropped.
    void removeBridgeTokenDelegate() const;
    // Installs the delegate, or removes it when `delegate` is nil.
    void setBridgeTokenDelegate(const RtValue& delegate) const;

    // The platform element of the frontmost application of a display, or of the element at a
    // point of it; nothing when a selector is missing or a step answers nothing. A token that
    // is absent is passed as nil.
    std::optional<CoreAXPlatformElement> frontmostApplication(std::uint32_t displayID, const std::optional<std::string>& token) const;
    std::optional<CoreAXPlatformElement> object(Point point, std::uint32_t displayID, const std::optional<std::string>& token) const;
    std::optional<CoreAXPlatformElement> frontmostApplicationElement(std::uint32_t displayID, const std::optional<std::string>& token) const
    {
        return frontmostApplication(displayID, token);
    }
    std::optional<CoreAXPlatformElement> element(Point point, std::uint32_t displayID, const std::optional<std::string>& token) const
    {
        return object(point, displayID, token);
    }

    explicit CoreAXTranslator(RtObject base) : CoreAXObject(std::move(base)) { }

private:
    std::optional<CoreAXPlatformElement> platformElement(const RtValue& translation) const;
};

} // namespace vorlix
