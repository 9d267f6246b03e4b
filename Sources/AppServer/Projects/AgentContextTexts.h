#pragma once

#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Foundation/Git/GitCommit.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Foundation/Platforms/SystemAdditions.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The texts the agent gets that the user never typed. Each goes to the agent as a reminder
// ahead of the user's next message; these only build them. Model-facing, so fixed wording.

// The platforms in words: "iPhone", "iPhone and iPad", "iPhone, iPad, and Mac"; "iPhone" for none.
std::string platformListText(const SupportedPlatforms& platforms);

// One line "- <path>" per regular file of the project, the path relative and percent-encoded
// (a space reads "%20"), joined by line feeds. Hidden files and folders are left out (".git"
// is not entered), and so are links. None when no file is left or the folder cannot be read.
std::optional<std::string> projectFileListText(const std::filesystem::path& projectURL);

// What a brand new project holds and what the user chose for it; none without files.
std::optional<std::string> newProjectContextText(
    const SupportedPlatforms& platforms, const SystemAdditions& systemAdditions, const std::filesystem::path& projectURL);

// The files of a project whose conversation starts now. On a GitHub project's default branch
// the agent is also told to make a branch of its own before changing anything.
std::optional<std::string> existingFilesContextText(const std::filesystem::path& projectURL, bool isOnGitHubDefaultBranch);

// Whether a GitHub project has its default branch checked out; false for a project that is not
// a GitHub import and while the branch is not known.
bool isOnGitHubDefaultBranch(bool isGitHubImport, const std::optional<std::string>& currentBranchName);

// The project went back to an earlier commit (none: the commit is not known) before this message.
std::string restoredSnapshotNote(const std::optional<GitCommit::ID>& commitID);

// What the user did to files of the project from the application.
enum class UserFileChange { added, moved, deleted };
std::string userFileChangeNote(UserFileChange change, const std::vector<ProjectFilePath>& paths);

} // namespace vorlix
