/*
 * Gathers the asset catalogs of one target by going through its resources phase first and its
 * synchronized folders second. Both sources feed one local step that standardizes a path and keeps
 * it only when its text is new, so a catalog found twice stays where the phase put it. The folder
 * search also stands alone and turns a folder it can't open into an empty result.
 */
#include "XcodeProject/XcodeProjectImport/AssetCatalogRoots.h"

#include "XcodeProject/XcodeProjectImport/FinderOrder.h"
#include "XcodeProject/XcodeProjectImport/StandardizedPath.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace vorlix {

namespace fs = std::filesystem;

std::vector<fs::path> assetCatalogRoots(const PBXProjectFile& project, const PBXProjectFile::NativeTarget& target,
                                        const fs::path& projectPath)
{
    const auto sourceRoot = standardizedPath(projectPath / "..");
    std::set<std::string> seen;
    std::vector<fs::path> roots;
    const auto take = [&](const fs::path& catalog) {
        const auto path = standardizedPath(catalog);
        if (seen.insert(path.native()).second)
            roots.push_back(path);
    };
    if (const auto phase = project.buildPhase(target, "PBXResourcesBuildPhase")) {
        for (const auto& buildFile : project.buildFiles(*phase)) {
            const auto element = project.fileElement(buildFile);
            if (!element)
                continue;
            // Project entries resolve against the folder that holds the project bundle, and one
            // without a full path is skipped.
            const auto path = project.fullPath(*element, sourceRoot);
            if (path && standardizedPath(*path).extension().native() == ".xcassets")
                take(*path);
        }
    }
    // Finder order holds within one synchronized folder; the groups themselves keep the target's
    // order.
    for (const auto& group : target.synchronizedGroups) {
        if (const auto path = project.fullPath(group, sourceRoot)) {
            for (const auto& catalog : assetCatalogs(*path))
                take(catalog);
        }
    }
    return roots;
}

std::vector<fs::path> assetCatalogs(const fs::path& folder)
{
    std::vector<fs::path> catalogs;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return catalogs;
    for (const auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error) {
            error.clear();
            continue;
        }
        const auto name = walk->path().filename().native();
        if (!name.empty() && name.front() == '.') {
            walk.disable_recursion_pending();
            continue;
        }
        if (walk->path().extension().native() == ".xcassets") {
            catalogs.push_back(standardizedPath(walk->path()));
            // A catalog is taken whole, so one nested inside it is not listed separately.
            walk.disable_recursion_pending();
        }
    }
    std::stable_sort(catalogs.begin(), catalogs.end(), [](const fs::path& a, const fs::path& b) {
        return localizedStandardCompare(a.native(), b.native()) < 0;
    });
    return catalogs;
}

} // namespace vorlix
