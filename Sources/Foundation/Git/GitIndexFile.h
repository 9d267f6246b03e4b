#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// What a whole-tree add and a commit ask of the index before they run, read from ".git/index"
// itself: starting `git ls-files` for it costs as much as the add or the commit it serves. Only
// the plain layout GitRefFiles reads, SHA-1 object ids and an index git wrote whole (no split or
// sparse index) are read; anything else gives no answer and the caller asks git.
namespace GitIndexFile {

struct Summary {
    // The submodule entries (mode 160000), each path once, in index order.
    std::vector<std::string> gitlinks;
    // Whether a top-level ".gitmodules" entry is there, at any stage.
    bool hasGitmodules = false;
};

std::optional<Summary> read(const std::filesystem::path& workTree);
// The same from an index file's bytes.
std::optional<Summary> parse(std::string_view bytes);

} // namespace GitIndexFile

} // namespace vorlix
