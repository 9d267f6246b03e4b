#pragma once

#include "XcodeProject/Generator/ProjectDescription.h"
#include "XcodeProject/ProjectFile/PropertyList.h"

#include <filesystem>

namespace vorlix {

// Turns a project description into an Xcode project: the object graph of project.pbxproj
// (targets, their build phases from the sources on disk, Debug and Release configurations,
// dependencies with their destination filters, embedded watch apps and extensions), one
// shared scheme, and the Info.plist and entitlements files the targets name.
//
// Object identifiers are derived from each object's place in the graph, so one description
// over one folder gives the same bytes every time, and a file added to a source folder adds
// only its own objects and list entries.
class XcodeProjectWriter {
public:
    // The project.pbxproj tree. Reads the source folders beneath the base path; a source path
    // that leads out of it throws ProjectDescriptionError (pathOutsideProject), a folder that
    // cannot be listed the file system's error.
    static PropertyList generate(const ProjectDescription& description);

    // Writes "<name>.xcodeproj" under the base path (project.pbxproj and the shared scheme of
    // schemeTarget(), else of the project) and returns its path.
    static std::filesystem::path writeProject(const ProjectDescription& description);

    // Writes every Info.plist and entitlements file the targets name, as XML property lists,
    // beneath the base path, with the folders they need.
    static void writePropertyLists(const ProjectDescription& description);

    // The target a build runs: by name in ascending order, the first application or watch-app
    // container; none when there is none.
    static const ProjectDescription::Target* schemeTarget(const ProjectDescription& description);

    // The path `relative` names beneath the base path; throws pathOutsideProject when it would
    // lead out of it (absolute, "..", or through a link that points outside).
    static std::filesystem::path resolve(const ProjectDescription& description, std::string_view relative);
};

} // namespace vorlix
