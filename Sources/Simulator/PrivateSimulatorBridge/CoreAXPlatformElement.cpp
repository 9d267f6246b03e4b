#include "Simulator/PrivateSimulatorBridge/CoreAXPlatformElement.h"

#include "Simulator/PrivateSimulatorBridge/CoreSimulatorObject.h"

namespace vorlix {

namespace {

const Selector& childrenSelector()
{
    static const Selector selector = Selector::named("accessibilityChildren");
    return selector;
}

const Selector& attributeSelector()
{
    static const Selector selector = Selector::named("accessibilityAttributeValue:forParameter:");
    return selector;
}

// A zero-argument message's answer, whatever its kind; nil when the element does not respond.
RtValue answer(const RtObject& element, std::string_view name)
{
    const Selector selector = Selector::named(name);
    const auto imp = bridge::methodImplementation(selector, element);
    return imp ? callImp(*imp, element, selector) : RtValue();
}

} // namespace

std::optional<RtValue::Array> CoreAXPlatformElement::children() const
{
    const auto imp = bridge::methodImplementation(childrenSelector(), base());
    if (!imp)
        return std::nullopt;
    RtValue value = callImp(*imp, base(), childrenSelector());
    if (auto* array = std::get_if<RtValue::Array>(&value.storage))
        return std::move(*array);
    return std::nullopt;
}

RtValue CoreAXPlatformElement::attributeValue(const std::string& attribute, const std::optional<RtValue>& parameter) const
{
    const auto imp = bridge::methodImplementation(attributeSelector(), base());
    if (!imp)
        return {};
    return callImp(*imp, base(), attributeSelector(), attribute, parameter.value_or(RtValue()));
}

std::optional<std::string> CoreAXPlatformElement::role() const
{
    return bridge::stringValue(answer(base(), "accessibilityRole"));
}

std::optional<std::string> CoreAXPlatformElement::label() const
{
    return bridge::stringValue(answer(base(), "accessibilityLabel"));
}

std::optional<RtValue::Dictionary> CoreAXPlatformElement::frame() const
{
    RtValue value = answer(base(), "accessibilityFrame");
    if (auto* rect = std::get_if<RtValue::Dictionary>(&value.storage))
        return std::move(*rect);
    return std::nullopt;
}

RtValue CoreAXPlatformElement::parent() const
{
    return answer(base(), "accessibilityParent");
}

} // namespace vorlix
