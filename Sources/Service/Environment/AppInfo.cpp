/*
 * Builds AppInfo from a bundle's values and words the version for display.
 */
#include "Service/Environment/AppInfo.h"

namespace vorlix {

VORLIX_JSON_RECORD_INSTANTIATE(AppInfo);

std::optional<AppInfo> AppInfo::fromBundle(const BundleInfo& bundle)
{
    if (!bundle.identifier || !bundle.version || !bundle.shortVersion)
        return std::nullopt;
    // Mind the crossed names: the bundle's version becomes build, and its shortVersion becomes
    // version.
    return AppInfo { *bundle.identifier, *bundle.version, *bundle.shortVersion, Platform::macOS };
}

std::optional<AppInfo> AppInfo::current()
{
    // Looked up on every call and before the static, so an override is never cached.
    if (const auto overridden = BundleInfo::Override::current())
        return fromBundle(*overridden);
    // An absent result is kept as well, and not tried again.
    static const std::optional<AppInfo> info = fromBundle(BundleInfo::main());
    return info;
}

std::string appVersionDescription(const BundleInfo& bundle)
{
    return bundle.shortVersion.value_or("Unknown") + " (" + bundle.version.value_or("Unknown") + ")";
}

} // namespace vorlix
