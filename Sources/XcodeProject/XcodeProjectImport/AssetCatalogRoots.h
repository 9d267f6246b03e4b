#pragma once

#include "XcodeProject/ProjectFile/PBXProjectFile.h"

#include <filesystem>
#include <vector>

namespace vorlix {

// The asset catalogs a target builds: those its resources phase lists, then those inside its
// synchronized folders; each once, at its first place. Throws the reader's errors.
std::vector<std::filesystem::path> assetCatalogRoots(const PBXProjectFile& project,
                                                     const PBXProjectFile::NativeTarget& target,
                                                     const std::filesystem::path& projectPath);

// Every catalog below a folder, not entering hidden folders or catalogs, in Finder order of
// their paths; never fails.
std::vector<std::filesystem::path> assetCatalogs(const std::filesystem::path& folder);

} // namespace vorlix
