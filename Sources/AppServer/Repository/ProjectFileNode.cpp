/*
 * Builds an immutable file tree from a flat listing and filters it by predicate or by search text.
 * Entries are grouped under their parent path, and the tree is then assembled by recursion from
 * the root. Nodes share their child lists, so copying a node is cheap and filtering makes new
 * folders instead of changing old ones.
 */
#include "AppServer/Repository/ProjectFileNode.h"

#include <QString>

#include <algorithm>
#include <unordered_map>

namespace vorlix {

namespace {

// Decomposed, without combining marks, case-folded: what the search compares.
QString searchForm(std::string_view text)
{
    // Decomposition splits an accented letter into base and mark, and the loop drops the mark:
    // "Résumé" becomes "resume", so either spelling finds the other.
    auto decomposed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (QChar c : decomposed) {
        auto category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining && category != QChar::Mark_Enclosing)
            result.append(c);
    }
    return result.toCaseFolded();
}

// Borrows from the listing: both members are valid only while the vector of entries is unchanged.
struct Named {
    std::string_view name;
    const AppServerFileEntry* entry;
};

using Grouped = std::unordered_map<ProjectFilePath, std::vector<Named>>;

// Folders come before files, each group ordered by the bytes of its names, so "B" precedes "a".
// Equal names keep their listing order.
ProjectFileNode::Children childrenOf(const ProjectFilePath& folder, Grouped& grouped)
{
    auto found = grouped.find(folder);
    if (found == grouped.end())
        return {};
    // Taken out of the map: each folder is built once, and a listing that names a folder as
    // its own ancestor cannot loop.
    auto list = std::move(found->second);
    grouped.erase(found);
    std::stable_sort(list.begin(), list.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    ProjectFileNode::Children folders;
    ProjectFileNode::Children files;
    for (const auto& [name, entry] : list) {
        if (entry->isDirectory)
            folders.push_back(ProjectFileNode::directory(entry->path, childrenOf(entry->path, grouped)));
        else
            files.push_back(ProjectFileNode::file(entry->path));
    }
    folders.reserve(folders.size() + files.size());
    std::move(files.begin(), files.end(), std::back_inserter(folders));
    return folders;
}

} // namespace

ProjectFileNode ProjectFileNode::file(ProjectFilePath path)
{
    // A null child list marks a file; an empty folder has a list with nothing in it.
    return ProjectFileNode(std::move(path), nullptr);
}

ProjectFileNode ProjectFileNode::directory(ProjectFilePath path, Children children)
{
    return ProjectFileNode(std::move(path), std::make_shared<const std::optional<Children>>(std::move(children)));
}

const std::optional<ProjectFileNode::Children>& ProjectFileNode::children() const
{
    // Static, so that the returned reference stays valid for files, which have no list to refer
    // to.
    static const std::optional<Children> none;
    return m_children ? *m_children : none;
}

std::string ProjectFileNode::displayName() const
{
    return m_path.lastComponent().value_or(m_path.description());
}

std::string ProjectFileNode::pathExtension() const
{
    if (isDirectory())
        return {};
    return m_path.extension().value_or("");
}

bool ProjectFileNode::hasExtension(const std::optional<std::string>& wanted) const
{
    // Without a wanted extension every node passes, folders included.
    return !wanted || m_path.extension() == *wanted;
}

std::optional<ProjectFileNode> ProjectFileNode::filtered(const std::function<bool(const ProjectFileNode&)>& predicate) const
{
    if (!isDirectory()) {
        if (predicate(*this))
            return *this;
        return std::nullopt;
    }
    // Children are decided first. A folder stays if any child stays, without being tested itself;
    // otherwise it stays, empty, only if it matches. A matching folder therefore does not bring
    // along children that fail.
    Children kept;
    for (const auto& child : **m_children) {
        if (auto remaining = child.filtered(predicate))
            kept.push_back(std::move(*remaining));
    }
    if (!kept.empty() || predicate(*this))
        return directory(m_path, std::move(kept));
    return std::nullopt;
}

ProjectFileNode::Children ProjectFileNode::filtered(const Children& nodes, std::string_view query)
{
    const auto wanted = searchForm(query);
    auto matches = [&](const ProjectFileNode& node) { return searchForm(node.displayName()).contains(wanted); };
    Children result;
    for (const auto& node : nodes) {
        if (auto kept = node.filtered(matches))
            result.push_back(std::move(*kept));
    }
    return result;
}

ProjectFileNode::Children ProjectFileNode::tree(const std::vector<AppServerFileEntry>& entries)
{
    Grouped grouped;
    grouped.reserve(entries.size());
    for (const auto& entry : entries) {
        // The root would be its own child.
        if (entry.path.isRoot())
            continue;
        auto parent = entry.path.parent().value_or(ProjectFilePath::root());
        // The last component is a view into the entry's own path, which outlives the build.
        const auto& raw = entry.path.rawValue();
        // For "src/a.txt" the name is "a.txt"; a path without a slash is its own name.
        auto slash = raw.rfind('/');
        std::string_view name = slash == std::string::npos ? std::string_view(raw) : std::string_view(raw).substr(slash + 1);
        if (name.empty())
            name = raw;
        // Groups are reached only through a folder entry leading down from the root, so an entry
        // whose parent folder is not listed does not appear in the tree.
        grouped[std::move(parent)].push_back({ name, &entry });
    }
    return childrenOf(ProjectFilePath::root(), grouped);
}

bool ProjectFileNode::operator==(const ProjectFileNode& other) const
{
    if (m_path != other.m_path || isDirectory() != other.isDirectory())
        return false;
    // Two nodes sharing one list are equal without a walk; otherwise the subtrees are compared in
    // full.
    return !isDirectory() || m_children == other.m_children || **m_children == **other.m_children;
}

} // namespace vorlix
