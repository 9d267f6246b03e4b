#include "StandIns/SimFrameworks/StandInFrameworks.h"

#include "Platform/ObjectRuntime/ObjectRuntime.h"

namespace vorlix {

RtValue rtValueFromJSON(const JSON& value)
{
    switch (value.type()) {
    case JSON::value_t::boolean:
        return value.get<bool>();
    case JSON::value_t::number_integer:
        return value.get<std::int64_t>();
    case JSON::value_t::number_unsigned:
        return value.get<std::uint64_t>();
    case JSON::value_t::number_float:
        return value.get<double>();
    case JSON::value_t::string:
        return value.get<std::string>();
    case JSON::value_t::array: {
        RtValue::Array array;
        for (const JSON& element : value)
            array.push_back(rtValueFromJSON(element));
        return array;
    }
    case JSON::value_t::object: {
        RtValue::Dictionary dictionary;
        for (const auto& [key, element] : value.items())
            dictionary.emplace(key, rtValueFromJSON(element));
        return dictionary;
    }
    default:
        return {};
    }
}

void registerStandInFrameworks()
{
    ObjectRuntime::defineClass(ObjectRuntime::rootModule, "NSObject", "", {});
    standin::registerBundleClass();
    standin::registerCoreSimulator();
    // Present as modules so their bundles load; their classes come with the Parts that use them.
    for (const char* module : { "SimPasteboardPlus", "SimulatorKit", "AccessibilityPlatformTranslation" })
        ObjectRuntime::defineClass(module, std::string(module) + "Module", "NSObject", {});
}

} // namespace vorlix
