#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vorlix {

// Checks for names and paths that come from outside (a peer, a file, the network) before they
// touch the file system.
class PathSafety {
public:
    // True when the name can only ever mean one entry inside one folder: not empty, not "." or
    // "..", and free of "/" and NUL.
    static bool isSingleComponent(std::string_view name);

    // True when `relative`, by its text alone, stays inside whatever folder it is joined to:
    // relative, without a ".." component or a NUL byte. Links are not looked at.
    static bool isLexicallyBeneath(std::string_view relative);

    // The path that `relative` names inside `root`, or nothing when it could lead outside:
    // an absolute path, a ".." component, a NUL byte, or a symbolic link (at any depth) whose
    // target lies outside the root. The root itself must exist. Links inside the root are
    // followed, and the result is the resolved path beneath the resolved root; parts that do
    // not exist yet are kept as written. An empty `relative` names the root.
    //
    // The answer holds for the file system as it is now: a caller that hands the path to a
    // process which other users can write into must still guard against links made later.
    static std::optional<std::filesystem::path> resolveBeneath(const std::filesystem::path& root, std::string_view relative);
};

} // namespace vorlix
