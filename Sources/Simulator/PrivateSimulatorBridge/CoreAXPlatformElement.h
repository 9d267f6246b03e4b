#pragma once

#include "Platform/ObjectRuntime/ObjectRuntime.h"

#include <optional>
#include <string>

namespace vorlix {

// What the accessibility wrappers are: the framework object, held strongly, and nothing more.
class CoreAXObject {
public:
    explicit CoreAXObject(RtObject base) : m_base(std::move(base)) { }
    const RtObject& base() const { return m_base; }

private:
    RtObject m_base;
};

// One Mac platform accessibility element that the translator made from the simulated screen.
// Used on the thread that asked the translator for it.
class CoreAXPlatformElement final : public CoreAXObject {
public:
    using CoreAXObject::CoreAXObject;

    // None when the element does not answer "accessibilityChildren" or answers no array.
    std::optional<RtValue::Array> children() const;
    // A parameterized attribute; nil when the element does not answer or has no value.
    RtValue attributeValue(const std::string& attribute, const std::optional<RtValue>& parameter) const;

    // The element's own answers, as a Mac accessibility client reads them; nothing (or nil)
    // when it does not answer.
    std::optional<std::string> role() const;
    std::optional<std::string> label() const;
    // In the host's global screen coordinates: x, y (top left), width and height.
    std::optional<RtValue::Dictionary> frame() const;
    RtValue parent() const;

    bool operator==(const CoreAXPlatformElement& other) const { return base() == other.base(); }
};

} // namespace vorlix
