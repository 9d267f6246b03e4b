#include "Foundation/Platforms/SupportedPlatforms.h"

namespace vorlix {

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
    return (iPhone ? 1 : 0) | (iPad ? 2 : 0) | (watchOS ? 4 : 0) | (macOS ? 8 : 0);
}

JSON JSONCodec<SupportedPlatforms>::encode(const SupportedPlatforms& value, const Encoding&)
{
    return JSON { { "iPhone", value.iPhone }, { "iPad", value.iPad }, { "macOS", value.macOS }, { "watchOS", value.watchOS } };
}

SupportedPlatforms JSONCodec<SupportedPlatforms>::decode(const Decoding& d)
{
    if (d.isNull())
        d.throwTypeMismatch(typeName);
    // Read in this order so that the first value of a wrong type is the one reported.
    const auto iOS = d.decodeIfPresent<bool>("iOS");
    const auto iPadOS = d.decodeIfPresent<bool>("iPadOS");
    const auto iPhone = d.decodeIfPresent<bool>("iPhone");
    const auto iPad = d.decodeIfPresent<bool>("iPad");
    const auto macOS = d.decodeIfPresent<bool>("macOS");
    const auto watchOS = d.decodeIfPresent<bool>("watchOS");
    return SupportedPlatforms(
        iPhone.value_or(iOS.value_or(true)), iPad.value_or(iPadOS.value_or(false)), macOS.value_or(false), watchOS.value_or(false));
}

} // namespace vorlix
