#include "Simulator/PrivateSimulatorBridge/CoreSimulatorObject.h"

#include "Base/Logging/Logger.h"

#include <limits>

namespace vorlix::bridge {

namespace {

const Logger& coreSimulatorObjectLogger()
{
    static const Logger instance("vorlix", "SimulatorBridge");
    return instance;
}

} // namespace

std::optional<Imp> methodImplementation(Selector selector, const RtValue& receiver)
{
    if (!ObjectRuntime::respondsToSelector(receiver, selector))
        return std::nullopt;
    if (const Imp* imp = ObjectRuntime::instanceMethod(ObjectRuntime::classOf(receiver), selector))
        return *imp;
    return ObjectRuntime::methodForSelector(receiver, selector);
}

std::optional<Imp> classMethodImplementation(Selector selector, const RtClassRef& cls)
{
    if (!cls || !ObjectRuntime::respondsToSelector(cls, selector))
        return std::nullopt;
    const Imp* imp = ObjectRuntime::classMethod(cls, selector);
    return imp ? std::optional<Imp>(*imp) : std::nullopt;
}

RtValue performIfResponds(Selector selector, const RtValue& receiver)
{
    const auto imp = methodImplementation(selector, receiver);
    if (!imp)
        return {};
    RtValue answer = callImp(*imp, receiver, selector);
    return answer.as<RtObject>() ? answer : RtValue();
}

RtValue valueForKey(const RtValue& base, std::string_view key)
{
    try {
        return ObjectRuntime::valueForKey(base, key);
    } catch (const RtException& exception) {
        coreSimulatorObjectLogger().fault(
            "{} reading \"{}\" of {}: {}", exception.name(), key, ObjectRuntime::classNameOf(base), exception.what());
        return {};
    }
}

void setValueForKey(const RtValue& base, std::string_view key, RtValue value)
{
    try {
        ObjectRuntime::setValueForKey(base, key, std::move(value));
    } catch (const RtException& exception) {
        coreSimulatorObjectLogger().fault(
            "{} setting \"{}\" of {}: {}", exception.name(), key, ObjectRuntime::classNameOf(base), exception.what());
    }
}

std::optional<std::string> stringValue(const RtValue& value)
{
    const auto* text = value.as<std::string>();
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

bool hasText(const RtValue& base, std::string_view key)
{
    return valueForKey(base, key).as<std::string>() != nullptr;
}

std::optional<bool> boolValue(const RtValue& value)
{
    const auto* flag = value.as<bool>();
    return flag ? std::optional<bool>(*flag) : std::nullopt;
}

std::optional<std::int64_t> intValue(const RtValue& value)
{
    if (const auto* number = value.as<std::int64_t>())
        return *number;
    if (const auto* number = value.as<std::uint64_t>(); number && *number <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

std::optional<std::uint64_t> unsignedValue(const RtValue& value)
{
    if (const auto* number = value.as<std::uint64_t>())
        return *number;
    if (const auto* number = value.as<std::int64_t>())
        return static_cast<std::uint64_t>(*number);
    return std::nullopt;
}

std::optional<double> doubleValue(const RtValue& value)
{
    if (const auto* number = value.as<double>())
        return *number;
    if (const auto integer = intValue(value))
        return static_cast<double>(*integer);
    return std::nullopt;
}

SimulatorHostError incompatibleFramework(std::string details)
{
    return SimulatorHostError(SimulatorHostError::Case::incompatibleFramework, { .internalDetails = std::move(details) });
}

SimulatorHostError classMissing(std::string_view className)
{
    return incompatibleFramework(std::string(className) + " class missing");
}

SimulatorHostError selectorMissing(std::string_view className, Selector selector)
{
    return incompatibleFramework(std::string(className) + " " + selector.name() + " selector missing");
}

} // namespace vorlix::bridge
