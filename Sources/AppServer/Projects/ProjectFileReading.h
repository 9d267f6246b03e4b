#pragma once

#include "Base/Core/Data.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix::project_files {

// The whole file; none when it is not a regular file (after links) or cannot be read.
std::optional<Data> readRegularFile(const std::filesystem::path& file);
// The file `relative` names inside the project, read only when it stays inside once links are
// resolved (ProjectFilePath::resolvedBeneath's rule); none otherwise.
std::optional<Data> readBeneath(const std::filesystem::path& projectURL, std::string_view relative);
// The bytes as text when they are valid UTF-8.
std::optional<std::string> utf8Text(const Data& bytes);

} // namespace vorlix::project_files
