#include "Simulator/PrivateSimulatorBridge/DeviceType.h"

#include "Foundation/PropertyList/PropertyListFile.h"

#include <algorithm>
#include <filesystem>

namespace vorlix {

namespace {

std::filesystem::path resourcesOf(const std::string& bundlePath)
{
    return std::filesystem::path(bundlePath) / "Contents" / "Resources";
}

bool listsFeature(const std::string& bundlePath, std::string_view feature)
{
    const auto profile = readPropertyListFile(resourcesOf(bundlePath) / "profile.plist");
    if (!profile || !profile->is_object())
        return false;
    const auto features = profile->find("supportedFeatures");
    if (features == profile->end() || !features->is_array())
        return false;
    return std::ranges::any_of(*features, [&](const JSON& entry) { return entry.is_string() && entry.get<std::string>() == feature; });
}

bool hasRingerButton(const std::string& bundlePath)
{
    const auto capabilities = readPropertyListFile(resourcesOf(bundlePath) / "capabilities.plist");
    if (!capabilities || !capabilities->is_object())
        return false;
    const auto table = capabilities->find("capabilities");
    if (table == capabilities->end() || !table->is_object())
        return false;
    const auto ringer = table->find("RingerButtonCapability");
    return ringer != table->end() && ringer->is_boolean() && ringer->get<bool>();
}

} // namespace

Device::Family DeviceType::family() const
{
    return familyFromModelName(name.value_or(""));
}

bool DeviceType::hasActionButton() const
{
    if (!bundlePath)
        return false;
    switch (family()) {
    case Device::Family::watch:
        return listsFeature(*bundlePath, "com.apple.hid.sting");
    case Device::Family::iphone:
        return listsFeature(*bundlePath, "com.apple.hid.staccato") || hasRingerButton(*bundlePath);
    default:
        return false;
    }
}

} // namespace vorlix
