#include "ProjectClient/Records/ProjectFileNode.h"

#include <QString>

#include <algorithm>
#include <unordered_map>

namespace vorlix {

namespace {

// Decomposed, without combining marks, case-folded: what the search compares.
QString searchForm(std::string_view text)
{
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

bool isASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerASCII(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "Does the name contain the query?" by the search form, for one query over many names. An
// ASCII name's search form is the name with its capitals lowered (ASCII has no decompositions
// and no marks), so it is compared in place; only other names are normalised.
class NameSearch {
public:
    explicit NameSearch(std::string_view query)
        : m_wanted(searchForm(query))
        , m_wantedUTF8(m_wanted.toStdString())
        , m_isWantedASCII(isASCII(m_wantedUTF8))
    { }

    bool isFound(std::string_view name) const
    {
        if (!isASCII(name))
            return searchForm(name).contains(m_wanted);
        // A folded ASCII name holds no other characters.
        if (!m_isWantedASCII)
            return false;
        const std::string_view wanted = m_wantedUTF8;
        if (wanted.size() > name.size())
            return false;
        for (std::size_t at = 0; at + wanted.size() <= name.size(); ++at) {
            std::size_t i = 0;
            while (i < wanted.size() && lowerASCII(name[at + i]) == wanted[i])
                ++i;
            if (i == wanted.size())
                return true;
        }
        return false;
    }

private:
    QString m_wanted;
    std::string m_wantedUTF8;
    bool m_isWantedASCII;
};

// The node's display name as a view into its path, without the copies displayName() makes;
// empty where the path has no last component.
std::string_view lastComponentOf(const ProjectFilePath& path)
{
    const std::string_view raw = path.rawValue();
    const std::size_t slash = raw.rfind('/');
    return slash == std::string_view::npos ? raw : raw.substr(slash + 1);
}

struct Named {
    std::string_view name;
    const AppServerFileEntry* entry;
};

using Grouped = std::unordered_map<ProjectFilePath, std::vector<Named>>;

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
    return ProjectFileNode(std::move(path), nullptr);
}

ProjectFileNode ProjectFileNode::directory(ProjectFilePath path, Children children)
{
    return ProjectFileNode(std::move(path), std::make_shared<const std::optional<Children>>(std::move(children)));
}

const std::optional<ProjectFileNode::Children>& ProjectFileNode::children() const
{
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
    return !wanted || m_path.extension() == *wanted;
}

std::optional<ProjectFileNode> ProjectFileNode::filtered(const std::function<bool(const ProjectFileNode&)>& predicate) const
{
    if (!isDirectory()) {
        if (predicate(*this))
            return *this;
        return std::nullopt;
    }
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
    const NameSearch search(query);
    auto matches = [&](const ProjectFileNode& node) {
        const std::string_view name = lastComponentOf(node.path());
        return name.empty() ? search.isFound(node.displayName()) : search.isFound(name);
    };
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
        auto slash = raw.rfind('/');
        std::string_view name = slash == std::string::npos ? std::string_view(raw) : std::string_view(raw).substr(slash + 1);
        if (name.empty())
            name = raw;
        grouped[std::move(parent)].push_back({ name, &entry });
    }
    return childrenOf(ProjectFilePath::root(), grouped);
}

ProjectFileNode::TreeMembership ProjectFileNode::membership(const std::vector<AppServerFileEntry>& entries, const std::set<ProjectFilePath>& paths)
{
    struct Listed {
        bool asFile = false;
        bool asFolder = false;
        bool heldAsFolder = false;
    };
    // The paths asked about and every folder above them: whether a path is held depends on
    // nothing else in the listing.
    std::unordered_map<ProjectFilePath, Listed> wanted;
    for (const auto& path : paths) {
        for (std::optional<ProjectFilePath> at = path; at && !at->isRoot(); at = at->parent()) {
            // Its folders went in with it.
            if (!wanted.try_emplace(*at).second)
                break;
        }
    }
    TreeMembership result;
    if (wanted.empty())
        return result;
    for (const auto& entry : entries) {
        if (entry.path.isRoot())
            continue;
        if (const auto found = wanted.find(entry.path); found != wanted.end())
            (entry.isDirectory ? found->second.asFolder : found->second.asFile) = true;
    }
    // A folder's path is shorter than its children's, so going by length settles each folder
    // before what it holds.
    std::vector<std::pair<const ProjectFilePath*, Listed*>> order;
    order.reserve(wanted.size());
    for (auto& [path, listed] : wanted)
        order.emplace_back(&path, &listed);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first->rawValue().size() < b.first->rawValue().size(); });
    for (const auto& [path, listed] : order) {
        const auto parent = path->parent();
        const bool folderHeld = !parent || parent->isRoot() || wanted.at(*parent).heldAsFolder;
        listed->heldAsFolder = folderHeld && listed->asFolder;
        if (!paths.contains(*path) || !folderHeld || !(listed->asFile || listed->asFolder))
            continue;
        result.present.insert(*path);
        if (listed->asFolder)
            result.folders.insert(*path);
    }
    return result;
}

bool ProjectFileNode::operator==(const ProjectFileNode& other) const
{
    if (m_path != other.m_path || isDirectory() != other.isDirectory())
        return false;
    return !isDirectory() || m_children == other.m_children || **m_children == **other.m_children;
}

} // namespace vorlix
