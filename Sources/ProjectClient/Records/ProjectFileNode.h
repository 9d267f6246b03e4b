#pragma once

#include "ProjectProtocol/Protocol/AppServerFileEntry.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// A file or folder of a project's file tree, as the file list shows it. A folder holds its
// children in a shared, immutable box, so copying a tree (or handing it to another thread)
// never copies the nodes below.
class ProjectFileNode {
public:
    using Path = ProjectFilePath;
    using Children = std::vector<ProjectFileNode>;

    static ProjectFileNode file(ProjectFilePath path);
    static ProjectFileNode directory(ProjectFilePath path, Children children);

    const ProjectFilePath& id() const { return m_path; }
    const ProjectFilePath& path() const { return m_path; }
    // A folder's children (possibly none); absent for a file.
    const std::optional<Children>& children() const;
    bool isDirectory() const { return m_children != nullptr; }

    // The last component's text, or the path's whole text when it has none.
    std::string displayName() const;
    // A file's extension, or ""; always "" for a folder.
    std::string pathExtension() const;
    // The project description file, at any depth.
    bool isProjectDefinition() const { return displayName() == "Project.json"; }
    // True for no extension asked; otherwise whether the path's own extension is exactly it
    // (a folder such as Assets.xcassets answers by its name too).
    bool hasExtension(const std::optional<std::string>& wanted) const;

    // Files that pass are kept; a folder keeps the children that remain, or, with none left,
    // is kept empty when it passes itself and dropped otherwise.
    std::optional<ProjectFileNode> filtered(const std::function<bool(const ProjectFileNode&)>& predicate) const;
    // Each node filtered by "its name contains the query", ignoring case and diacritics.
    static Children filtered(const Children& nodes, std::string_view query);

    // The top level of the tree of a flat listing: in each folder, folders first, then files,
    // each sorted by name (case-sensitive, stable). An entry whose folder is not listed is not
    // reached; an entry for the root itself is skipped.
    static Children tree(const std::vector<AppServerFileEntry>& entries);

    // Which of `paths` that tree holds, and which of them as folders, found without building
    // it: a path is held when it is listed and its folder is held as a folder (or it is at the
    // top level).
    struct TreeMembership {
        std::set<ProjectFilePath> present;
        std::set<ProjectFilePath> folders;
    };
    static TreeMembership membership(const std::vector<AppServerFileEntry>& entries, const std::set<ProjectFilePath>& paths);

    bool operator==(const ProjectFileNode& other) const;

private:
    ProjectFileNode(ProjectFilePath path, std::shared_ptr<const std::optional<Children>> children)
        : m_path(std::move(path))
        , m_children(std::move(children))
    { }

    ProjectFilePath m_path;
    // Null for a file.
    std::shared_ptr<const std::optional<Children>> m_children;
};

} // namespace vorlix
