/*
 * Finds Xcode projects and workspaces on disk and answers lookups over the targets of an opened
 * one. Discovery runs through three layers: the plain container list comes from the candidate
 * list, which checks the chosen path and hands a folder to the breadth-first walk. The walk
 * reports nothing found as an empty list, and the layer above it turns that into an error. The
 * lookups work on the target list in its stored order, so that order decides the default target
 * and the winner among equal matches.
 */
#include "XcodeProject/XcodeProjectImport/ImportedXcodeProject.h"

#include "XcodeProject/XcodeProjectImport/FinderOrder.h"
#include "XcodeProject/XcodeProjectImport/StandardizedPath.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectImportError.h"

#include <algorithm>
#include <deque>
#include <map>
#include <system_error>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

// The extension alone decides, in exactly this letter case; nothing on disk is read, so callers
// check existence themselves.
std::optional<ImportedXcodeProject::Container::Kind> containerKind(const fs::path& path)
{
    const auto extension = path.extension().native();
    if (extension == ".xcodeproj")
        return ImportedXcodeProject::Container::Kind::xcodeProject;
    if (extension == ".xcworkspace")
        return ImportedXcodeProject::Container::Kind::xcworkspace;
    return std::nullopt;
}

} // namespace

std::string ImportedXcodeProject::RunnableTarget::id() const
{
    return container.path.native() + "::" + schemeName + "::" + targetName;
}

std::optional<ImportedXcodeProject::RunnableTarget> ImportedXcodeProject::defaultRunnableTarget() const
{
    if (runnableTargets.empty())
        return std::nullopt;
    return runnableTargets.front();
}

// Each pass covers the whole list before a weaker kind of match is tried. With the key "App", a
// second target named App wins over a first one that merely has the scheme App.
std::optional<ImportedXcodeProject::RunnableTarget> ImportedXcodeProject::runnableTarget(std::string_view key) const
{
    for (const auto& target : runnableTargets)
        if (target.id() == key)
            return target;
    for (const auto& target : runnableTargets)
        if (target.targetName == key)
            return target;
    for (const auto& target : runnableTargets)
        if (target.schemeName == key)
            return target;
    return std::nullopt;
}

std::vector<ImportedXcodeProject::Container> ImportedXcodeProject::containers() const
{
    std::vector<Container> distinct;
    for (const auto& target : runnableTargets) {
        if (std::find(distinct.begin(), distinct.end(), target.container) == distinct.end())
            distinct.push_back(target.container);
    }
    // Bundles with equal names in different folders keep the order in which their targets first
    // named them.
    std::stable_sort(distinct.begin(), distinct.end(), [](const Container& a, const Container& b) {
        return localizedStandardCompare(a.path.filename().native(), b.path.filename().native()) < 0;
    });
    return distinct;
}

// The kind adds 0 or 1 after the multiplication, so a project and a workspace with the same path
// text get different hashes.
std::size_t ContainerHash::operator()(const ImportedXcodeProject::Container& container) const
{
    return std::hash<std::string>()(container.path.native()) * 31 + static_cast<std::size_t>(container.kind);
}

std::vector<ImportedXcodeProject::ContainerDiscoveryCandidate>
ImportedXcodeProject::collectContainerCandidates(const fs::path& root, WalkLimits limits)
{
    const auto base = standardizedPath(root);
    std::map<std::string, ContainerDiscoveryCandidate> found;
    // Level by level, so the nearest containers are found before a limit ends the walk: an
    // app's ios folder is reached long before the bottom of the node_modules beside it.
    std::deque<std::pair<fs::path, std::intptr_t>> folders {{base, 0}};
    std::size_t entries = 0;
    bool limitReached = false;
    while (!folders.empty() && !limitReached) {
        // The pair is moved into a local object before the pop, so both names stay valid once the
        // queue's front is gone.
        const auto [folder, depth] = std::move(folders.front());
        folders.pop_front();
        // The queue never gets shallower, so the first folder at the limit means the rest are at
        // least as deep. With a limit of 1, only the root, at depth 0, is listed.
        if (depth >= limits.depth)
            break;
        std::error_code error;
        fs::directory_iterator listing(folder, fs::directory_options::skip_permission_denied, error);
        if (error)
            continue; // An unreadable folder is passed over and the walk goes on.
        for (const auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
            if (error)
                break;
            // The count runs across all folders and includes hidden entries and links, which cost
            // a read as well.
            if (++entries > limits.entries) {
                limitReached = true;
                break;
            }
            std::error_code entryError;
            // The directory test further down follows links, so without this skip a link to a
            // parent folder would be walked again and again until a limit.
            if (listing->is_symlink(entryError))
                continue;
            const auto path = standardizedPath(listing->path());
            const auto name = path.filename().native();
            // Hidden entries, ".git" and ".build" among them, are neither reported nor entered.
            if (!name.empty() && name.front() == '.')
                continue;
            // This comes before the directory test because containers are folders themselves:
            // entering an .xcodeproj would also report the project.xcworkspace inside it. The
            // depth is that of the enclosing folder, so a container directly in the root has depth
            // 0.
            if (const auto kind = containerKind(path)) {
                found[path.native()] = {Container{*kind, path}, depth};
                continue;
            }
            if (listing->is_directory(entryError))
                folders.emplace_back(path, depth + 1);
        }
    }
    std::vector<ContainerDiscoveryCandidate> candidates;
    for (auto& [text, candidate] : found)
        candidates.push_back(std::move(candidate));
    // Nearest first, then by bundle name, then by full path to separate equal names at one depth.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.relativeDepth != b.relativeDepth)
            return a.relativeDepth < b.relativeDepth;
        const auto byName = localizedStandardCompare(a.container.path.filename().native(),
                                                     b.container.path.filename().native());
        if (byName != 0)
            return byName < 0;
        return localizedStandardCompare(a.container.path.native(), b.container.path.native()) < 0;
    });
    return candidates;
}

std::vector<ImportedXcodeProject::ContainerDiscoveryCandidate>
ImportedXcodeProject::discoverContainerCandidates(const fs::path& url)
{
    const auto path = standardizedPath(url);
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error || !fs::exists(status))
        throw XcodeProjectImportError::projectContainerNotFound(path.native());
    // The walk looks only below its root, so a chosen path that is itself a container is answered
    // here, with depth 0.
    if (const auto kind = containerKind(path))
        return {{Container{*kind, path}, 0}};
    if (!fs::is_directory(status))
        throw XcodeProjectImportError::projectContainerNotFound(path.native());
    auto candidates = collectContainerCandidates(path);
    if (candidates.empty())
        throw XcodeProjectImportError::projectContainerNotFound(path.native());
    return candidates;
}

std::vector<ImportedXcodeProject::Container> ImportedXcodeProject::discoverContainers(const fs::path& url)
{
    std::vector<Container> containers;
    for (auto& candidate : discoverContainerCandidates(url))
        containers.push_back(std::move(candidate.container));
    return containers;
}

} // namespace vorlix
