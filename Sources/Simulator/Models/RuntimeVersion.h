#pragma once

#include "Foundation/Versions/SemanticVersion.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlix {

// Reads a version out of a runtime's name or identifier: the strict form first, then the
// integer pieces between "." and "-" ("com.apple.CoreSimulator.SimRuntime.iOS-18-2" is 18.2).
std::optional<SemanticVersion> parseVersionLeniently(std::string_view text);
// As parseVersionLeniently, after removing "iOS-" and "iOS ".
std::optional<SemanticVersion> parseRuntimeVersion(std::string_view text);
// The pieces between "." and "-" that read completely as decimal integers, in order.
std::vector<std::int64_t> versionComponents(std::string_view text);

} // namespace vorlix
