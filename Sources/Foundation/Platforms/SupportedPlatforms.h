#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Foundation/Platforms/NewProjectPlatformChoice.h"
#include "Foundation/Platforms/SupportedPlatform.h"

#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// The device families a project supports.
//
// JSON: written as {"iPhone", "iPad", "macOS", "watchOS"} with all four always present. Read
// leniently, since older records and other clients use other names: "iPhone" falls back to
// "iOS" and then to true, "iPad" falls back to "iPadOS" and then to false, "macOS" and
// "watchOS" default to false; null counts as missing, a value of another type fails.
struct SupportedPlatforms {
    bool iPhone = false;
    bool iPad = false;
    bool macOS = false;
    bool watchOS = false;

    SupportedPlatforms() = default;
    SupportedPlatforms(bool iPhone, bool iPad, bool macOS, bool watchOS) : iPhone(iPhone), iPad(iPad), macOS(macOS), watchOS(watchOS) { }
    SupportedPlatforms(bool iPhone, bool macOS, bool watchOS) : SupportedPlatforms(iPhone, false, macOS, watchOS) { }

    bool includes(SupportedPlatform platform) const;
    bool includes(NewProjectPlatformChoice choice) const { return includes(supportedPlatform(choice)); }
    void setIncluded(SupportedPlatform platform, bool included);
    void setIncluded(NewProjectPlatformChoice choice, bool included) { setIncluded(supportedPlatform(choice), included); }

    // The included families in the order iPhone, iPad, macOS, watchOS.
    std::vector<SupportedPlatform> platforms() const;
    bool isEmpty() const { return !hasAnyPlatform(); }
    bool hasAnyPlatform() const { return iPhone || iPad || macOS || watchOS; }
    bool includesIPhoneOrIPad() const { return iPhone || iPad; }
    // The families that run in simulators.
    bool includesSimulatorPlatform() const { return iPhone || iPad || watchOS; }
    SupportedPlatforms orIPhoneWhenEmpty() const;
    // 1 iPhone, 2 iPad, 4 watchOS, 8 macOS.
    int platformMask() const;

    // From a target's SUPPORTED_PLATFORMS names (any letter case) and TARGETED_DEVICE_FAMILY
    // numbers: the phone and pad families count only on the iOS platforms.
    static SupportedPlatforms fromBuildSettings(const std::vector<std::string>& platformNames, const std::vector<int>& deviceFamilies);
    // The system symbol that stands for the set.
    std::string_view systemImageName() const;

    bool operator==(const SupportedPlatforms&) const = default;
};

template<>
struct JSONCodec<SupportedPlatforms> {
    static constexpr std::string_view typeName = "SupportedPlatforms";
    static JSON encode(const SupportedPlatforms& value, const Encoding&);
    static SupportedPlatforms decode(const Decoding& d);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::SupportedPlatforms> {
    std::size_t operator()(const vorlix::SupportedPlatforms& value) const noexcept
    {
        return static_cast<std::size_t>(value.platformMask());
    }
};
