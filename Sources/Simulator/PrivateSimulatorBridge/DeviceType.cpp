/*
 * Answers questions about a device type from its name and from two property lists in its bundle.
 * hasActionButton picks the family first and then asks supportedFeature and, for a phone,
 * capability. Both go through resourcePropertyList, so a type without a bundle path has no
 * features and no capabilities.
 */
#include "Simulator/PrivateSimulatorBridge/DeviceType.h"

#include "Foundation/PropertyList/PropertyListFile.h"

#include <filesystem>

namespace vorlix {

std::optional<JSON> DeviceType::resourcePropertyList(std::string_view name) const
{
    if (!bundlePath)
        return std::nullopt;
    auto list = readPropertyListFile(std::filesystem::path(*bundlePath) / "Contents" / "Resources" / name);
    // A list whose top level is an array is refused here, so the callers can look up keys without
    // checking again.
    if (!list || !list->is_object())
        return std::nullopt;
    return list;
}

bool DeviceType::supportedFeature(std::string_view feature) const
{
    const auto profile = resourcePropertyList("profile.plist");
    if (!profile)
        return false;
    const auto features = profile->find("supportedFeatures");
    if (features == profile->end() || !features->is_object())
        return false;
    const auto flag = features->find(feature);
    // Only a real boolean counts: a number 1 in the list reads as false.
    return flag != features->end() && flag->is_boolean() && flag->get<bool>();
}

std::optional<bool> DeviceType::capability(std::string_view name) const
{
    const auto capabilities = resourcePropertyList("capabilities.plist");
    if (!capabilities)
        return std::nullopt;
    const auto table = capabilities->find("capabilities");
    if (table == capabilities->end() || !table->is_object())
        return std::nullopt;
    const auto value = table->find(name);
    if (value == table->end() || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

Device::Family DeviceType::family() const
{
    return familyFromModelName(name.value_or(""));
}

bool DeviceType::hasActionButton() const
{
    switch (family()) {
    case Device::Family::watch:
        return supportedFeature("com.apple.hid.sting");
    case Device::Family::iphone:
        // The second file is read only when the first does not settle it, and an absent capability
        // counts as no button.
        return supportedFeature("com.apple.hid.staccato") || capability("RingerButtonCapability").value_or(false);
    default:
        return false;
    }
}

} // namespace vorlix
