#include "Base/Files/PathSafety.h"

#include <algorithm>
#include <system_error>

namespace vorlix {

bool PathSafety::isSingleComponent(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int maximumLinkHops = 40;

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // A trailing "/" of the root shows up as an empty last component.
        if (r->empty() && std::next(r) == root.end())
            return true;
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

} // namespace

bool PathSafety::isLexicallyBeneath(std::string_view relative)
{
    if (relative.find('\0') != std::string_view::npos)
        return false;
    const std::filesystem::path rel(relative);
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory())
        return false;
    return std::none_of(rel.begin(), rel.end(), [](const auto& component) { return component == ".."; });
}

std::optional<std::filesystem::path> PathSafety::resolveBeneath(const std::filesystem::path& root, std::string_view relative)
{
    if (!isLexicallyBeneath(relative))
        return std::nullopt;
    const std::filesystem::path rel(relative);

    std::error_code error;
    const std::filesystem::path resolvedRoot = std::filesystem::canonical(root, error);
    if (error)
        return std::nullopt;
    // Resolves every link along the part that exists; a link whose target is missing stops the
    // resolution there, so its target text is checked like any other.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(resolvedRoot / rel, error);
    if (error)
        return std::nullopt;
    if (!isWithin(resolved, resolvedRoot))
        return std::nullopt;
    // weakly_canonical stops at a link whose target is missing and keeps the rest as text; such
    // a link would still be followed by whoever creates the file, so its target (and the target
    // of any link that one names) must stay inside too.
    std::filesystem::path probe = resolvedRoot;
    for (const auto& component : rel.lexically_normal()) {
        if (component.empty() || component == ".")
            continue;
        probe /= component;
        for (int hops = 0;; ++hops) {
            auto status = std::filesystem::symlink_status(probe, error);
            if (error || !std::filesystem::is_symlink(status))
                break;
            if (hops == maximumLinkHops)
                return std::nullopt;
            auto target = std::filesystem::read_symlink(probe, error);
            if (error)
                return std::nullopt;
            auto next = std::filesystem::weakly_canonical(target.is_absolute() ? target : probe.parent_path() / target, error);
            if (error || !isWithin(next, resolvedRoot))
                return std::nullopt;
            probe = next;
        }
        error.clear();
    }
    return resolved;
}

} // namespace vorlix
