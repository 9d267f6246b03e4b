/*
 * Works out which platforms an imported project covers, which kind of source a folder is, and
 * where a source lives on disk. It also hashes destinations so that they can serve as keys.
 */
#include "BuildPipeline/Build/BuildSettings.h"

#include "Base/Core/Hashing.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectImporter.h"

#include <functional>
#include <system_error>

namespace vorlix {

SupportedPlatforms supportedPlatforms(const ImportedXcodeProject::RunnableTarget& target)
{
    return SupportedPlatforms::fromBuildSettings(target.supportedPlatforms, target.targetedDeviceFamilies);
}

SupportedPlatforms supportedPlatforms(const ImportedXcodeProject& project)
{
    // A project without runnable targets gives a default SupportedPlatforms. Otherwise one target
    // is enough: an iPhone target and a Mac target together give both.
    SupportedPlatforms all;
    for (const auto& target : project.runnableTargets) {
        const auto one = supportedPlatforms(target);
        all = {all.iPhone || one.iPhone, all.iPad || one.iPad, all.macOS || one.macOS, all.watchOS || one.watchOS};
    }
    return all;
}

Task<BuildSettings::Source> BuildSettings::Source::resolve(std::filesystem::path projectDirectory, std::stop_token stop)
{
    // With the error code a check that fails does not throw; the folder then goes to the importer
    // like one without the file.
    std::error_code error;
    if (std::filesystem::exists(projectDirectory / "Project.json", error))
        co_return directory(std::move(projectDirectory));
    co_return imported(co_await XcodeProjectImporter().discoverImportedProject(projectDirectory, std::move(stop)));
}


std::optional<std::filesystem::path> BuildSettings::Source::url() const
{
    if (const auto* directory = std::get_if<Directory>(&value))
        return directory->url;
    if (const auto* imported = std::get_if<Imported>(&value))
        return imported->project.rootURL;
    return std::nullopt;
}

} // namespace vorlix

std::size_t std::hash<vorlix::BuildSettings::Destination>::operator()(const vorlix::BuildSettings::Destination& destination) const
{
    // The index tells the cases apart: the simulator hashes to 1 and the Mac to 2, while a device
    // mixes its udid into 0.
    std::size_t seed = destination.value.index();
    if (const auto* device = std::get_if<vorlix::BuildSettings::Destination::Device>(&destination.value))
        seed = vorlix::hashCombine(seed, std::hash<std::string>()(device->udid));
    return seed;
}
