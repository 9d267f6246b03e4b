#pragma once

#include "Platform/ObjectRuntime/IOSurface.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorObject.h"
#include "Simulator/PrivateSimulatorBridge/DefaultKey.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vorlix {

class CoreDevice;

// What a display's state says it is.
class DisplayClass {
public:
    enum class Kind { main, secondary, unknown };

    static DisplayClass main() { return DisplayClass(Kind::main, 0); }
    static DisplayClass secondary() { return DisplayClass(Kind::secondary, 1); }
    static DisplayClass unknown(std::uint16_t raw) { return DisplayClass(Kind::unknown, raw); }
    static DisplayClass fromRaw(std::uint16_t raw);

    Kind kind() const { return m_kind; }
    // The payload of `unknown`; the raw class of the others.
    std::uint16_t rawValue() const { return m_raw; }
    bool operator==(const DisplayClass&) const = default;

private:
    DisplayClass(Kind kind, std::uint16_t raw) : m_kind(kind), m_raw(raw) { }
    Kind m_kind;
    std::uint16_t m_raw;
};

// The object a display descriptor answers for "state".
class CoreDisplayDescriptorState : public CoreSimulatorObject<DefaultKey> {
public:
    using CoreSimulatorObject::CoreSimulatorObject;
    using DisplayClass = vorlix::DisplayClass;
    // None when the state does not answer "displayClass".
    std::optional<DisplayClass> displayClass() const;
};

// One damaged rectangle of a framebuffer, in its pixels.
struct FramebufferDamageRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const FramebufferDamageRect&) const = default;
};

// The handle of one registration of a display's two callbacks. It holds both blocks (the
// framework holds them too) but not the descriptor: whoever keeps it keeps that, to unregister.
struct CoreSimulatorFramebufferRegistration {
    UUID uuid;
    RtBlockRef surfaceCallback;
    RtBlockRef damageCallback;
};

// The descriptor of one display port of a device. Plain synchronous calls on any one thread:
// the pools call them on the actor's, the framebuffer view on the main thread.
class CoreDisplayDescriptor : public CoreSimulatorObject<DefaultKey> {
public:
    using CoreSimulatorObject::CoreSimulatorObject;

    // The framework calls these on threads of its own: an object (or nil) when the display's
    // surface changes, the damaged rectangles when its pixels change.
    using SurfaceCallback = std::function<void(const RtValue& surface)>;
    using DamageCallback = std::function<void(std::vector<FramebufferDamageRect> damage)>;

    // The display whose framebuffer is shown: the first port whose descriptor offers a
    // framebuffer and whose state says class 0. None without "io", "ioPorts" or such a port.
    static std::optional<CoreDisplayDescriptor> mainDisplay(const CoreDevice& device);

    std::optional<CoreDisplayDescriptorState> state() const;
    // None when the descriptor does not answer, answers nil or something that is no surface.
    IOSurfaceRef framebufferSurface() const;
    IOSurfaceRef maskedFramebufferSurface() const;

    // Both callbacks under one new UUID; none, and nothing registered, when the descriptor lacks
    // a surface selector or the damage selector.
    std::optional<CoreSimulatorFramebufferRegistration> registerFramebufferCallbacks(
        SurfaceCallback surfaceCallback, DamageCallback damageCallback) const;
    // Never fails; does nothing when the descriptor cannot unregister.
    void unregisterFramebufferCallbacks(const CoreSimulatorFramebufferRegistration& registration) const;

    // The same display: the same framework object.
    bool operator==(const CoreDisplayDescriptor& other) const { return base() == other.base(); }
};

} // namespace vorlix
