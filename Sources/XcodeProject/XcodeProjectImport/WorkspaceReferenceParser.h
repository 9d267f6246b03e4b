#pragma once

#include "XcodeProject/ProjectFile/PBXProjectFile.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// The projects a workspace's contents.xcworkspacedata names.
class WorkspaceReferenceParser {
public:
    // Parses at once; throws XcodeProjectFileError (syntax) when the XML is not well formed.
    explicit WorkspaceReferenceParser(std::string_view data);

    // Every FileRef location in document order, as written ("group:App.xcodeproj").
    const std::vector<std::string>& rawProjectPaths() const { return m_rawProjectPaths; }

    // The referenced .xcodeproj bundles under `folder`, in document order, duplicates kept.
    std::vector<std::filesystem::path> projectURLs(const std::filesystem::path& folder) const;

private:
    std::vector<std::string> m_rawProjectPaths;
};

// The projects of a workspace, opened, by their standardized bundle path; empty when the
// workspace has no contents file. The first project that fails to open fails the call.
std::map<std::string, PBXProjectFile> workspaceProjects(const std::filesystem::path& workspace);

} // namespace vorlix
