/*
 * Derives a set of device families from build settings or JSON and answers questions about it. The
 * set is four independent flags; the two switches map an enumerator to its flag, and platforms()
 * is built on includes(), so a new family needs a case in both switches as well as a bit in the
 * mask and a JSON key.
 */
#include "Foundation/Platforms/SupportedPlatforms.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vorlix {

SupportedPlatforms SupportedPlatforms::fromBuildSettings(const std::vector<std::string>& platformNames, const std::vector<int>& deviceFamilies)
{
    std::set<std::string> names;
    // Taken by value because the name is lowercased in place and then moved into the set.
    for (auto name : platformNames) {
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        names.insert(std::move(name));
    }
    const std::set<int> families(deviceFamilies.begin(), deviceFamilies.end());
    SupportedPlatforms platforms;
    if (names.contains("iphoneos") || names.contains("iphonesimulator")) {
        // With an iOS name present, no families gives iPhone alone, {1, 2} gives both and {2}
        // gives iPad alone. Without an iOS name both flags stay false, whatever the families say.
        platforms.iPhone = families.empty() || families.contains(1);
        platforms.iPad = families.contains(2);
    }
    platforms.macOS = names.contains("macosx");
    platforms.watchOS = names.contains("watchos") || names.contains("watchsimulator");
    return platforms;
}

std::string_view SupportedPlatforms::systemImageName() const
{
    // The pair has to be tested before either single family, which would match it too. A phone or
    // pad also outranks a watch in the same set.
    if (iPhone && iPad)
        return "ipad.landscape.and.iphone";
    if (iPhone)
        return "iphone";
    if (iPad)
        return "ipad.landscape";
    if (watchOS)
        return "applewatch";
    return "iphone";
}


bool SupportedPlatforms::includes(SupportedPlatform platform) const
{
    switch (platform) {
    case SupportedPlatform::iPhone: return iPhone;
    case SupportedPlatform::iPad: return iPad;
    case SupportedPlatform::macOS: return macOS;
    case SupportedPlatform::watchOS: return watchOS;
    }
    return false;
}

void SupportedPlatforms::setIncluded(SupportedPlatform platform, bool included)
{
    switch (platform) {
    case SupportedPlatform::iPhone: iPhone = included; break;
    case SupportedPlatform::iPad: iPad = included; break;
    case SupportedPlatform::macOS: macOS = included; break;
    case SupportedPlatform::watchOS: watchOS = included; break;
    }
}

std::vector<SupportedPlatform> SupportedPlatforms::platforms() const
{
    std::vector<SupportedPlatform> result;
    for (auto platform : allSupportedPlatforms) {
        if (includes(platform))
            result.push_back(platform);
    }
    return result;
}

SupportedPlatforms SupportedPlatforms::orIPhoneWhenEmpty() const
{
    return isEmpty() ? SupportedPlatforms(true, false, false, false) : *this;
}

int SupportedPlatforms::platformMask() const
{
    // Each family has its own bit, so different sets give different masks, which std::hash relies
    // on: iPhone with macOS is 1 | 8 = 9. The bits don't follow the enum order, as watchOS comes
    // before macOS here.
    return (iPhone ? 1 : 0) | (iPad ? 2 : 0) | (watchOS ? 4 : 0) | (macOS ? 8 : 0);
}

JSON JSONCodec<SupportedPlatforms>::encode(const SupportedPlatforms& value, const Encoding&)
{
    return JSON { { "iPhone", value.iPhone }, { "iPad", value.iPad }, { "macOS", value.macOS }, { "watchOS", value.watchOS } };
}

SupportedPlatforms JSONCodec<SupportedPlatforms>::decode(const Decoding& d)
{
    // Null in place of the whole record is refused, while null under a single key counts as
    // missing.
    if (d.isNull())
        d.throwTypeMismatch(typeName);
    // Read in this order so that the first value of a wrong type is the one reported.
    const auto iOS = d.decodeIfPresent<bool>("iOS");
    const auto iPadOS = d.decodeIfPresent<bool>("iPadOS");
    const auto iPhone = d.decodeIfPresent<bool>("iPhone");
    const auto iPad = d.decodeIfPresent<bool>("iPad");
    const auto macOS = d.decodeIfPresent<bool>("macOS");
    const auto watchOS = d.decodeIfPresent<bool>("watchOS");
    // The key named after the device wins whenever it is present, even when false: {"iPad": false,
    // "iPadOS": true} gives no iPad. An empty object gives iPhone alone.
    return SupportedPlatforms(
        iPhone.value_or(iOS.value_or(true)), iPad.value_or(iPadOS.value_or(false)), macOS.value_or(false), watchOS.value_or(false));
}

} // namespace vorlix
