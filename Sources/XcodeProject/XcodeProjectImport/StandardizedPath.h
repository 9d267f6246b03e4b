#pragma once

#include <filesystem>
#include <string_view>

namespace vorlix {

// A path as a standardized file URL gives it: no "." or ".." segments, no trailing slash.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

// `component` appended as one component, as a URL appends it: a leading "/" still lands
// inside `folder`. The result is standardized.
std::filesystem::path appendingPathComponent(const std::filesystem::path& folder, std::string_view component);

} // namespace vorlix
