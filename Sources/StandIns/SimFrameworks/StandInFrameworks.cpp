#include "StandIns/SimFrameworks/StandInFrameworks.h"

#include "StandIns/SimFrameworks/DeviceIO.h"

#include "Platform/ObjectRuntime/ObjectRuntime.h"

namespace vorlix {

RtValue rtValueFromJSON(const JSON& value)
{
    switch (value.type()) {
    case JSON::value_t::boolean: return value.get<bool>();
    case JSON::value_t::number_integer: return value.get<std::int64_t>();
    case JSON::value_t::number_unsigned: return value.get<std::uint64_t>();
    case JSON::value_t::number_float: return value.get<double>();
    case JSON::value_t::string: return value.get<std::string>();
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
    default: return {};
    }
}

JSON jsonFromRtValue(const RtValue& value)
{
    if (const auto* flag = value.as<bool>())
        return *flag;
    if (const auto* number = value.as<std::int64_t>())
        return *number;
    if (const auto* number = value.as<std::uint64_t>())
        return *number;
    if (const auto* number = value.as<double>())
        return *number;
    if (const auto* text = value.as<std::string>())
        return *text;
    if (const auto* array = value.as<RtValue::Array>()) {
        JSON elements = JSON::array();
        for (const RtValue& element : *array)
            elements.push_back(jsonFromRtValue(element));
        return elements;
    }
    if (const auto* dictionary = value.as<RtValue::Dictionary>()) {
        JSON object = JSON::object();
        for (const auto& [key, element] : *dictionary)
            object[key] = jsonFromRtValue(element);
        return object;
    }
    return nullptr;
}

void registerStandInFrameworks()
{
    standin::resetDeviceSets();
    ObjectRuntime::defineClass(ObjectRuntime::rootModule, "NSObject", "", {});
    standin::registerBundleClass();
    standin::registerCoreSimulator();
    standin::registerDiskImages();
    standin::registerDeviceSets();
    standin::registerDeviceIO();
    // Present as a module so its bundle loads, whatever classes it has.
    ObjectRuntime::defineClass("SimPasteboardPlus", "SimPasteboardPlusModule", "NSObject", {});
    standin::registerPasteboard();
    standin::registerAccessibility();
    standin::registerSimulatorKit();
}

} // namespace vorlix
