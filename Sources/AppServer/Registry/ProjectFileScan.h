#pragma once

#include "ProjectProtocol/Protocol/AppServerFileEntry.h"
#include "ProjectProtocol/Protocol/AppServerFileTreeDelta.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Base/Async/Task.h"

#include <filesystem>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

// A project folder as clients see it: a flat list of its files and folders, kept current by
// deltas, and the texts of the files a client follows.

// Every visible file and folder below the folder, sorted by path text (a folder before its
// contents). Hidden names (a leading ".") are neither listed nor entered, so ".git" costs
// nothing. Nothing is followed: a link is listed as the link itself, never entered or read
// through, so a link pointing out of the project shows nothing of what it points at. An
// unreadable folder lists empty, an item that cannot be read is left out; never fails.
std::vector<AppServerFileEntry> scanProjectFiles(const std::filesystem::path& projectURL);

// What turns `before` into `after`: removals and modifications first, then additions. An entry
// is modified when its size, its date or whether it is a folder changed. Paths are unique in a
// scan; linear in the two lists.
std::vector<AppServerFileTreeDelta> fileTreeDelta(const std::vector<AppServerFileEntry>& before, const std::vector<AppServerFileEntry>& after);

// The UTF-8 text of each path, read on a worker, one file after another; the empty string for
// a file that cannot be read as UTF-8 text or whose path would lead out of the folder.
Task<std::unordered_map<ProjectFilePath, std::string>> readFileTexts(
    std::filesystem::path projectURL, std::set<ProjectFilePath> paths, std::stop_token stop = {});

} // namespace vorlix
