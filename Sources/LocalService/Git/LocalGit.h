#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorlix::LocalGit {

// Runs git in `folder` as the local service's own committer; throws when git fails.
void run(const std::filesystem::path& folder, std::vector<std::string> arguments);
// An empty bare repository on "main" that accepts pushes over smart HTTP.
void createBare(const std::filesystem::path& repository);
// A bare copy of another bare repository, every branch included, that accepts pushes.
void copyBare(const std::filesystem::path& source, const std::filesystem::path& repository);
// A bare repository whose "main" holds these files (relative path → text) in one commit.
void createBareWithFiles(
    const std::filesystem::path& repository, const std::vector<std::pair<std::string, std::string>>& files, const std::string& message);

} // namespace vorlix::LocalGit
