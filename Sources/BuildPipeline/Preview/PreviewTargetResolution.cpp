#include "BuildPipeline/Preview/PreviewTargetResolution.h"

#include "Base/Files/PathSafety.h"
#include "BuildPipeline/Preview/PreviewGroupSupport.h"
#include "BuildPipeline/Run/RunTargetOption.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <map>
#include <system_error>

namespace vorlix::preview_group {

namespace fs = std::filesystem;

std::vector<ResolvedPreviewTarget> resolvedPreviewTargets(const BuildSettings::Source& source)
{
    if (const auto* directory = std::get_if<BuildSettings::Source::Directory>(&source.value))
        return resolvedPreviewTargets(directory->url);
    if (const auto* imported = std::get_if<BuildSettings::Source::Imported>(&source.value))
        return resolvedPreviewTargets(imported->project);
    return {};
}

std::vector<ResolvedPreviewTarget> resolvedPreviewTargets(const fs::path& projectFolder)
{
    const std::vector<XcodeProjectGenerator::PreviewTarget> targets = XcodeProjectGenerator::previewTargets(projectFolder);
    // Where two targets share a bundle identifier, the first one is the companion.
    std::map<std::string, std::string, std::less<>> nameByBundleIdentifier;
    for (const auto& target : targets) {
        if (target.bundleIdentifier)
            nameByBundleIdentifier.emplace(*target.bundleIdentifier, target.name);
    }
    std::vector<ResolvedPreviewTarget> resolved;
    for (const auto& target : targets) {
        if (!target.bundleIdentifier)
            continue;
        std::optional<std::string> companion;
        if (target.companionBundleIdentifier) {
            if (const auto found = nameByBundleIdentifier.find(*target.companionBundleIdentifier); found != nameByBundleIdentifier.end())
                companion = found->second;
        }
        resolved.push_back({ target.name, target.name, *target.bundleIdentifier, target.platforms, std::move(companion) });
    }
    return resolved;
}

std::vector<ResolvedPreviewTarget> resolvedPreviewTargets(const ImportedXcodeProject& project)
{
    const ImportedXcodeProject::PreviewLayout layout = project.previewLayout();
    // A target in two pairs keeps the first; a repeated runnable identifier, the first target.
    std::map<std::string, std::string, std::less<>> companionByTargetID;
    for (const auto& pair : layout.watchCompanionPairs) {
        companionByTargetID.emplace(pair.watchTargetID, pair.phoneTargetID);
        companionByTargetID.emplace(pair.phoneTargetID, pair.watchTargetID);
    }
    std::map<std::string, const ImportedXcodeProject::RunnableTarget*, std::less<>> runnableByID;
    for (const auto& target : project.runnableTargets)
        runnableByID.emplace(target.id(), &target);

    std::vector<ResolvedPreviewTarget> resolved;
    for (const auto& slot : layout.previewSlots) {
        const auto runnable = runnableByID.find(slot.targetID);
        if (runnable == runnableByID.end())
            continue;
        std::optional<std::string> companion;
        if (const auto found = companionByTargetID.find(slot.targetID); found != companionByTargetID.end())
            companion = found->second;
        resolved.push_back(
            { slot.targetID, slot.buildTargetName, slot.bundleIdentifier, supportedPlatforms(*runnable->second), std::move(companion) });
    }
    return resolved;
}

std::vector<EmbeddedSlot> embeddedSlotSpecs(const ResolvedPreviewTarget& target)
{
    std::vector<EmbeddedSlot> made;
    for (const Device::Family family : previewDeviceFamilies(target.platforms))
        made.push_back({ PreviewSlotID(embeddedSlotKey(target, family)), target.targetID, target.buildTargetName, family });
    return made;
}

namespace {

[[noreturn]] void refuse(const char* what, const fs::path& path)
{
    throw fs::filesystem_error(what, path, std::make_error_code(std::errc::invalid_argument));
}

// A link is kept when what it names, read from where it stands, lies inside the bundle.
bool staysInside(const fs::path& link, const fs::path& bundle)
{
    const fs::path target = fs::read_symlink(link);
    if (target.is_absolute())
        return false;
    const fs::path resolved = fs::weakly_canonical(link.parent_path() / target);
    const fs::path root = fs::weakly_canonical(bundle);
    const auto [rootEnd, resolvedAt] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    return rootEnd == root.end();
}

void copyBundle(const fs::path& source, const fs::path& destination)
{
    fs::create_directory(destination);
    for (auto entry = fs::recursive_directory_iterator(source); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path target = destination / entry->path().lexically_relative(source);
        const fs::file_status status = entry->symlink_status();
        if (fs::is_symlink(status)) {
            if (staysInside(entry->path(), source))
                fs::copy_symlink(entry->path(), target);
            else
                logger().info("Left out a link that leads out of the watch app: {}", entry->path().string());
        } else if (fs::is_directory(status)) {
            fs::create_directory(target);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(entry->path(), target);
        }
    }
}

} // namespace

void embedWatchApp(const fs::path& watchBundleURL, const fs::path& phoneBundleURL)
{
    const fs::path watchBundle = watchBundleURL.has_filename() ? watchBundleURL : watchBundleURL.parent_path();
    const std::string name = watchBundle.filename().string();
    if (!PathSafety::isSingleComponent(name))
        refuse("The watch app's name is not a single folder name", watchBundleURL);
    if (!fs::is_directory(fs::symlink_status(watchBundle)))
        refuse("The watch app is not a folder", watchBundleURL);

    const fs::path watchFolder = phoneBundleURL / "Watch";
    const fs::path destination = watchFolder / name;
    fs::create_directories(watchFolder);
    if (fs::exists(fs::symlink_status(destination)))
        fs::remove_all(destination);
    copyBundle(watchBundle, destination);
}

} // namespace vorlix::preview_group
