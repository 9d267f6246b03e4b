/*
 * Turns a build source into the sorted list of targets to pick from, and chooses a default target
 * and device families from their platforms. The order made by `options` matters later:
 * `defaultApplicationTarget` takes the first match in the list it is given.
 */
#include "BuildPipeline/Run/RunTargetOption.h"

#include "XcodeProject/Generator/XcodeProjectGenerator.h"
#include "XcodeProject/XcodeProjectImport/FinderOrder.h"

#include <algorithm>

namespace vorlix {

std::vector<RunTargetOption> RunTargetOption::options(const BuildSettings::Source& source)
{
    std::vector<RunTargetOption> options;
    if (const auto* directory = std::get_if<BuildSettings::Source::Directory>(&source.value)) {
        // These targets have no id or product type of their own here: the name serves as both id
        // and name, and without a product type `isApplication` is false. The default for such a
        // source is therefore the first target in name order.
        for (auto& target : XcodeProjectGenerator::previewTargets(directory->url))
            options.push_back({ target.name, target.name, target.bundleIdentifier, target.platforms, std::nullopt });
    } else if (const auto* imported = std::get_if<BuildSettings::Source::Imported>(&source.value)) {
        for (const auto& target : imported->project.runnableTargets)
            options.push_back({ target.id(), target.targetName, target.bundleIdentifier, vorlix::supportedPlatforms(target), target.productType });
    }
    std::erase_if(options, [](const RunTargetOption& option) { return !option.hasSupportedPlatform(); });
    std::ranges::stable_sort(options, [](const RunTargetOption& lhs, const RunTargetOption& rhs) {
        const auto byName = localizedStandardCompare(lhs.name, rhs.name);
        if (byName != 0)
            return byName < 0;
        // Equal names fall back to the id, so targets that share a name still get a fixed order.
        return localizedStandardCompare(lhs.id, rhs.id) < 0;
    });
    return options;
}

std::optional<RunTargetOption> RunTargetOption::defaultApplicationTarget(const std::vector<RunTargetOption>& options)
{
    const auto application = std::ranges::find_if(options, &RunTargetOption::isApplication);
    if (application != options.end())
        return *application;
    if (options.empty())
        return std::nullopt;
    return options.front();
}

bool RunTargetOption::supports(Device::Family family) const
{
    switch (family) {
    case Device::Family::iphone: return supportedPlatforms.iPhone;
    case Device::Family::ipad: return supportedPlatforms.iPad;
    case Device::Family::watch: return supportedPlatforms.watchOS;
    case Device::Family::any:
    case Device::Family::unknown: return supportedPlatforms.includesSimulatorPlatform();
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return false;
}

// iPhone with watch gives {iphone, watch}, and iPad with Mac gives {ipad}. The iPhone fallback
// applies only when no platform at all is named, so a Mac-only project keeps its empty list.
std::vector<Device::Family> previewDeviceFamilies(const SupportedPlatforms& platforms)
{
    std::vector<Device::Family> families;
    if (platforms.iPhone)
        families.push_back(Device::Family::iphone);
    if (platforms.iPad)
        families.push_back(Device::Family::ipad);
    if (platforms.watchOS)
        families.push_back(Device::Family::watch);
    if (families.empty() && !platforms.macOS)
        families.push_back(Device::Family::iphone);
    return families;
}

// Unlike `previewDeviceFamilies`, there is no iPhone fallback: both a Mac-only project and one
// that names no platform give `any`.
Device::Family primaryDeviceFamily(const SupportedPlatforms& platforms)
{
    if (platforms.iPhone)
        return Device::Family::iphone;
    if (platforms.iPad)
        return Device::Family::ipad;
    if (platforms.watchOS)
        return Device::Family::watch;
    return Device::Family::any;
}

} // namespace vorlix
