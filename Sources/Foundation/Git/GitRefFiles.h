#pragma once

#include <filesystem>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// Answers git would give about HEAD and refs, read straight from the files of a repository whose
// ".git" is the plain layout git itself made in that folder: a directory of ours holding HEAD,
// objects and refs, no linked worktree, files-backed refs. Each read that would start a git
// costs as much as the command it feeds, and a turn or an open asks several times. Anything
// else (another owner, a ".git" file, a link, a FIFO, a name git might read differently)
// gives no answer and the caller asks git.
namespace GitRefFiles {

// What `git rev-parse --verify <name>` prints for "HEAD" or a full ref name ("refs/…"): the
// object id the ref holds, following HEAD's one symbolic step.
std::optional<std::string> objectID(const std::filesystem::path& workTree, std::string_view name);
// What `git branch --show-current` prints: the branch HEAD names (made or unborn), empty when
// HEAD is detached at an object id.
std::optional<std::string> currentBranch(const std::filesystem::path& workTree);
// True when neither a loose file nor packed-refs holds the full ref name, so that deleting it
// would change nothing.
bool isCertainlyAbsent(const std::filesystem::path& workTree, std::string_view name);

// The ".git" folder of that plain layout, none for any other; and the whole of a regular file
// there no larger than the limit.
std::optional<std::filesystem::path> plainGitDirectory(const std::filesystem::path& workTree);
std::optional<std::string> contents(const std::filesystem::path& path, std::size_t limit);

} // namespace GitRefFiles

} // namespace vorlix
