#pragma once

#include "BuildPipeline/Build/BuildSettings.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Simulator/Models/Device.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// One target of a project that the user can pick to run.
struct RunTargetOption {
    std::string id;
    std::string name;
    std::optional<std::string> bundleIdentifier;
    SupportedPlatforms supportedPlatforms;
    // The Xcode product type, e.g. "com.apple.product-type.application".
    std::optional<std::string> productType;

    // The runnable targets of a source in the Finder's order of their names (then ids); targets
    // that build for no platform are left out, and code has none.
    static std::vector<RunTargetOption> options(const BuildSettings::Source& source);
    // The first application, else the first target.
    static std::optional<RunTargetOption> defaultApplicationTarget(const std::vector<RunTargetOption>& options);

    // Any family and unknown ones take any device platform; the Mac never counts.
    bool supports(Device::Family family) const;
    bool isApplication() const { return productType == "com.apple.product-type.application"; }
    bool hasSupportedPlatform() const { return supportedPlatforms.hasAnyPlatform(); }

    bool operator==(const RunTargetOption&) const = default;
};

// The simulators a project is previewed on, iPhone, iPad, watch; an iPhone when it names none,
// and none for a Mac-only project.
std::vector<Device::Family> previewDeviceFamilies(const SupportedPlatforms& platforms);
// iPhone, else iPad, else watch, else any.
Device::Family primaryDeviceFamily(const SupportedPlatforms& platforms);

} // namespace vorlix
