#pragma once

#include "Base/JSON/JSONRawText.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/SimulatorHostError.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// Reaching framework objects by name. Nothing is cached: the method behind a selector is looked
// up anew on every call, as the frameworks may change under a running application.
namespace bridge {

// The implementation of `selector` on an object: nothing when it does not respond; the class's
// instance method when there is one, else what "methodForSelector:" answers.
std::optional<Imp> methodImplementation(Selector selector, const RtValue& receiver);
// The class method of `selector`: nothing when the class does not respond or has none.
std::optional<Imp> classMethodImplementation(Selector selector, const RtClassRef& cls);
// Calls a zero-argument method answering an object; nil when the receiver does not respond.
RtValue performIfResponds(Selector selector, const RtValue& receiver);

// "valueForKey:" on `base`. A key the object's class lacks raises on the platform; here that
// reads as nothing and is logged as a fault, so a changed framework degrades instead of ending
// the application.
RtValue valueForKey(const RtValue& base, std::string_view key);
// "setValue:forKey:" on `base`; a key the class lacks is logged as a fault and changes nothing.
void setValueForKey(const RtValue& base, std::string_view key, RtValue value);

std::optional<std::string> stringValue(const RtValue& value);
// Whether the key reads as a text: what a wrapper that needs an identifier is made from.
bool hasText(const RtValue& base, std::string_view key);
std::optional<bool> boolValue(const RtValue& value);
std::optional<std::int64_t> intValue(const RtValue& value);
// A number's unsigned 64-bit value (a negative one wraps, as the platform's does).
std::optional<std::uint64_t> unsignedValue(const RtValue& value);
std::optional<double> doubleValue(const RtValue& value);

// The errors of a missing class or selector ("C class missing", "C S selector missing").
SimulatorHostError classMissing(std::string_view className);
SimulatorHostError selectorMissing(std::string_view className, Selector selector);
SimulatorHostError incompatibleFramework(std::string details);

} // namespace bridge

// What every wrapper of a framework object is: the object, held strongly, and the keys it reads
// from it (an enumeration whose raw texts are the framework's key names).
template<RawTextEnum KeyType>
class CoreSimulatorObject {
public:
    using Key = KeyType;

    explicit CoreSimulatorObject(RtObject base) : m_base(std::move(base)) { }
    const RtObject& base() const { return m_base; }

protected:
    RtValue value(Key key) const { return bridge::valueForKey(m_base, rawValue(key)); }
    std::optional<std::string> string(Key key) const
    {
        RtValue v = value(key);
        if (auto* text = std::get_if<std::string>(&v.storage))
            return std::move(*text);
        return std::nullopt;
    }
    // Three outcomes: callers say what nothing means to them.
    std::optional<bool> boolean(Key key) const { return bridge::boolValue(value(key)); }
    std::optional<std::int64_t> integer(Key key) const { return bridge::intValue(value(key)); }
    std::optional<UUID> uuid(Key key) const
    {
        const RtValue v = value(key);
        return v.as<UUID>() ? std::optional<UUID>(*v.as<UUID>()) : std::nullopt;
    }
    std::optional<RtURL> url(Key key) const
    {
        const RtValue v = value(key);
        return v.as<RtURL>() ? std::optional<RtURL>(*v.as<RtURL>()) : std::nullopt;
    }
    RtObject object(Key key) const
    {
        const RtValue v = value(key);
        return v.as<RtObject>() ? *v.as<RtObject>() : nullptr;
    }
    // Nothing when absent or not an array.
    std::optional<RtValue::Array> objects(Key key) const
    {
        RtValue v = value(key);
        if (auto* array = std::get_if<RtValue::Array>(&v.storage))
            return std::move(*array);
        return std::nullopt;
    }

private:
    RtObject m_base;
};

} // namespace vorlix
