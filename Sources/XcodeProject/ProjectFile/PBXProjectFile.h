#pragma once

#include "XcodeProject/ProjectFile/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlix {

// The object graph of a project.pbxproj: typed reads over the objects table, and a writer
// that gives the file back as Xcode writes it.
class PBXProjectFile {
public:
    struct NativeTarget {
        std::string id;
        std::string name;
        std::string productName;
        std::string productType;
        std::optional<std::string> productReference;
        std::optional<std::string> buildConfigurationList;
        std::vector<std::string> buildPhases;
        std::vector<std::string> synchronizedGroups;
    };

    struct BuildConfiguration {
        std::string id;
        std::string name;
        PropertyList::Dictionary buildSettings;
        std::optional<std::string> baseConfigurationReference;
    };

    struct ConfigurationList {
        std::optional<std::string> defaultConfigurationName;
        std::vector<BuildConfiguration> configurations; // in file order
        const BuildConfiguration* configuration(std::string_view name) const;
    };

    // Opens the project.pbxproj inside an .xcodeproj bundle.
    static PBXProjectFile open(const std::filesystem::path& bundle);
    // Reads project text; `bundle` names the project in errors and paths.
    static PBXProjectFile parse(std::string_view text, const std::filesystem::path& bundle = {});
    explicit PBXProjectFile(PropertyList root, std::filesystem::path bundle = {});
    // The lookup tables point into the tree, whose buffers a move keeps and a copy does not.
    PBXProjectFile(const PBXProjectFile&) = delete;
    PBXProjectFile& operator=(const PBXProjectFile&) = delete;
    PBXProjectFile(PBXProjectFile&&) = default;
    PBXProjectFile& operator=(PBXProjectFile&&) = default;

    const PropertyList& root() const { return m_root; }
    const std::filesystem::path& bundlePath() const { return m_bundle; }

    // The object under an identifier; null when there is none.
    const PropertyList* object(std::string_view id) const;
    // The same, failing with a dangling reference when there is none.
    const PropertyList& requireObject(std::string_view id) const;
    std::string isa(std::string_view id) const;

    // The root project object's identifier; fails when it is missing or dangles.
    std::string rootObjectID() const;
    // The native targets of the root project, in its order.
    std::vector<NativeTarget> nativeTargets() const;
    // The first build phase of `isa` (PBXResourcesBuildPhase …) of a target, or none.
    std::optional<std::string> buildPhase(const NativeTarget& target, std::string_view isa) const;
    // The build files of a phase, in their order.
    std::vector<std::string> buildFiles(std::string_view phase) const;
    // The file element a build file points at, or none.
    std::optional<std::string> fileElement(std::string_view buildFile) const;
    // The path of a file element or group, resolved through its parent groups against
    // `sourceRoot`; none for a source tree that is not on disk beside the project.
    std::optional<std::filesystem::path> fullPath(std::string_view element,
                                                  const std::filesystem::path& sourceRoot) const;

    ConfigurationList configurationList(std::string_view id) const;
    // The root project's list; none when the root object or its list is missing.
    std::optional<ConfigurationList> projectConfigurationList() const;

    // The file as Xcode writes it: sections by class, identifiers sorted, "isa" first and the
    // other keys sorted, reference comments. `projectName` is the bundle name without
    // ".xcodeproj", which Xcode puts in the project's configuration-list comment.
    std::string write(std::string_view projectName) const;

    // A new object identifier: 24 upper-case hex digits derived from `graphPath` (the object's
    // place in the graph, e.g. "App/Sources/main.swift"), never one already in use here.
    std::string makeIdentifier(std::string_view graphPath) const;
    // The identifier a graph path gives before any clash is resolved: the same path, the same
    // identifier, in every run.
    static std::string derivedIdentifier(std::string_view graphPath);

private:
    const PropertyList::Dictionary& objects() const;
    std::vector<std::string> references(std::string_view id, std::string_view key) const;

    PropertyList m_root;
    std::filesystem::path m_bundle;
    std::unordered_map<std::string_view, const PropertyList*> m_objects;
    std::unordered_map<std::string_view, std::string_view> m_parents;
};

} // namespace vorlix
