/*
 * Finds the containers at or below a chosen path and asks the inspector about them one after
 * another. Discovery of targets stays with the nearest containers, gathers what they deliver,
 * removes repeats and sorts the rest, while the icon search walks through the containers until one
 * yields an icon. Both remember the first failure and throw it only when no container gave a
 * usable result.
 */
#include "XcodeProject/XcodeProjectImport/XcodeProjectImporter.h"

#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "XcodeProject/XcodeProjectImport/AppIconDiscovery.h"
#include "XcodeProject/XcodeProjectImport/FinderOrder.h"
#include "XcodeProject/XcodeProjectImport/StandardizedPath.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectImportError.h"

#include <algorithm>
#include <set>

namespace vorlix {

namespace fs = std::filesystem;
using Container = ImportedXcodeProject::Container;
using RunnableTarget = ImportedXcodeProject::RunnableTarget;

namespace {

const Logger& importLogger()
{
    // Built on the first call and shared by later ones.
    static const Logger logger("XcodeProjectImport", "Importer");
    return logger;
}

std::string lastComponent(const fs::path& path)
{
    return standardizedPath(path).filename().string();
}

// What leaves the importer is always an import error; another one keeps its text inside.
XcodeProjectImportError importError(std::exception_ptr failure, const Container& container)
{
    // Rethrowing lets the handlers sort the failure by type. The import error must be caught
    // before its base Error, or its text would be wrapped a second time.
    try {
        std::rethrow_exception(failure);
    } catch (const XcodeProjectImportError& error) {
        return error;
    } catch (const Error& error) {
        // The container's file name takes the place of the scheme name, since the failure belongs
        // to no single scheme.
        return XcodeProjectImportError::failedToInspectBuildSettings(lastComponent(container.path), error.description());
    } catch (const std::exception& error) {
        return XcodeProjectImportError::failedToInspectBuildSettings(lastComponent(container.path), error.what());
    }
}

} // namespace

XcodeProjectImporter::XcodeProjectImporter()
    : m_inspector(std::make_shared<XcodeProjProjectInspector>())
{
}

XcodeProjectImporter::XcodeProjectImporter(std::shared_ptr<const XcodeProjectInspecting> inspector)
    : m_inspector(std::move(inspector))
{
}

// The path and stop token are taken by value so that they live in the coroutine across
// suspensions. The importer itself is reached through `this` and must outlive the task.
Task<ImportedXcodeProject> XcodeProjectImporter::discoverImportedProject(fs::path url, std::stop_token stop) const
{
    const auto extension = url.extension().native();
    // A chosen "/work/App.xcodeproj" makes "/work" the root; a plain folder is its own root.
    const fs::path root = extension == ".xcodeproj" || extension == ".xcworkspace" ? url.parent_path() : url;
    const auto candidates = ImportedXcodeProject::discoverContainerCandidates(url);
    const auto nearestDepth = std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
                                  return a.relativeDepth < b.relativeDepth;
                              })->relativeDepth;
    std::vector<Container> nearest;
    // Containers that tie for the smallest depth are all kept: depths 1, 1 and 2 leave the first
    // two.
    for (const auto& candidate : candidates)
        if (candidate.relativeDepth == nearestDepth)
            nearest.push_back(candidate.container);
    const auto& log = importLogger();
    log.info("Discovering imported project at {} across {} nearest container(s) out of {} discovered container(s)",
             root.native(), nearest.size(), candidates.size());

    std::vector<RunnableTarget> gathered;
    std::optional<XcodeProjectImportError> firstFailure;
    for (const auto& container : nearest) {
        // The handler only stores the exception; whether it ends the import or is noted and passed
        // over is decided after it.
        std::exception_ptr failure;
        try {
            auto targets = co_await m_inspector->runnableTargets(container, stop);
            log.info("Container {} produced {} runnable target(s)", lastComponent(container.path), targets.size());
            std::move(targets.begin(), targets.end(), std::back_inserter(gathered));
        } catch (...) {
            failure = std::current_exception();
        }
        // A stop ends the import as a stop, not as a container that failed to inspect.
        if (failure && isCancellation(failure))
            std::rethrow_exception(failure);
        if (failure) {
            auto error = importError(failure, container);
            log.error("Failed to discover runnable targets in {}: {}", lastComponent(container.path), error.errorDescription());
            if (!firstFailure)
                firstFailure = std::move(error);
        }
    }

    if (gathered.empty()) {
        log.error("Imported project discovery produced no runnable targets for {}", root.native());
        // A stored failure explains the empty result better than the general error, which is left
        // for containers that delivered nothing without failing.
        if (firstFailure)
            throw *firstFailure;
        throw XcodeProjectImportError::noRunnableApplicationSchemes(root.native());
    }
    std::vector<RunnableTarget> targets;
    std::set<std::string> seen;
    // The first target with a given id wins, in the order the containers were inspected. This runs
    // before sorting, so the sort has no say in which repeat survives.
    for (auto& target : gathered)
        if (seen.insert(target.id()).second)
            targets.push_back(std::move(target));
    // Containers are compared by file name alone, so equally named ones in different folders fall
    // through to scheme and target name. Full ties keep the order in which they were gathered.
    std::stable_sort(targets.begin(), targets.end(), [](const RunnableTarget& a, const RunnableTarget& b) {
        if (const auto byContainer = localizedStandardCompare(a.container.path.filename().native(), b.container.path.filename().native());
            byContainer != 0)
            return byContainer < 0;
        if (const auto byScheme = localizedStandardCompare(a.schemeName, b.schemeName); byScheme != 0)
            return byScheme < 0;
        return localizedStandardCompare(a.targetName, b.targetName) < 0;
    });
    log.info("Imported project discovery found {} runnable target(s) for {}", targets.size(), lastComponent(root));
    co_return ImportedXcodeProject {root, std::move(targets)};
}

std::optional<fs::path> XcodeProjectImporter::findAppIconURL(const fs::path& url) const
{
    // Held back until the loop ends, because a later container may still have an icon and then the
    // failure does not matter.
    std::optional<XcodeProjectImportError> firstFailure;
    for (const auto& container : ImportedXcodeProject::discoverContainers(url)) {
        try {
            if (auto icon = appIconURL(m_inspector->appTargetsWithIcons(container)))
                return icon;
        } catch (...) {
            if (!firstFailure)
                firstFailure = importError(std::current_exception(), container);
        }
    }
    // An empty result therefore means that the containers were inspected without failure and none
    // had an icon.
    if (firstFailure)
        throw *firstFailure;
    return std::nullopt;
}

} // namespace vorlix
