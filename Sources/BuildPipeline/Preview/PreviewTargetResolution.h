#pragma once

#include "BuildPipeline/Build/BuildSettings.h"
#include "Simulator/Preview/PreviewSlotID.h"
#include "BuildPipeline/Preview/ResolvedPreviewTarget.h"
#include "Simulator/Models/Device.h"
#include "XcodeProject/XcodeProjectImport/ImportedXcodeProject.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vorlix::preview_group {

// One slot of the embedded simulator that shows a target on one kind of device.
struct EmbeddedSlot {
    PreviewSlotID slotID;
    std::string targetID;
    std::string targetName;
    Device::Family family;
    bool operator==(const EmbeddedSlot&) const = default;
};

// The previewable targets of a build source: none for code, those of "Project.json" for a
// folder, the preview layout's for an imported project. Nothing here fails: what cannot be
// resolved is left out.
std::vector<ResolvedPreviewTarget> resolvedPreviewTargets(const BuildSettings::Source& source);
// In the order of the project's preview targets; those without a bundle identifier are left
// out. A target names its companion only by naming the companion's bundle identifier itself.
std::vector<ResolvedPreviewTarget> resolvedPreviewTargets(const std::filesystem::path& projectFolder);
// In the order of the layout's slots; a slot whose target is not runnable is left out. Both
// members of a watch pair name each other.
std::vector<ResolvedPreviewTarget> resolvedPreviewTargets(const ImportedXcodeProject& project);

// One slot per preview family of the target (iPhone, iPad, watch, in that order), under an
// identifier that stays the same as long as the target's bundle identifier (or, without one,
// its name) and platforms do.
std::vector<EmbeddedSlot> embeddedSlotSpecs(const ResolvedPreviewTarget& target);

// Copies the built watch app into the phone app's "Watch" folder, replacing an earlier copy.
// The watch app's folder name must be a single component. Symbolic links inside the watch app
// are copied as links, never followed; one that leads out of the watch app is left out.
// Throws std::filesystem::filesystem_error at the first step that fails; nothing done before
// is undone.
void embedWatchApp(const std::filesystem::path& watchBundleURL, const std::filesystem::path& phoneBundleURL);

} // namespace vorlix::preview_group
