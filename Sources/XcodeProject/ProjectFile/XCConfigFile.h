#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vorlix {

// A build configuration file (.xcconfig) with its includes folded in: one flat map in which a
// later assignment replaces an earlier one, whether it came from an include or not.
namespace XCConfigFile {

// The deepest chain of includes followed; deeper is reported as a cycle would be.
constexpr int maximumIncludeDepth = 16;

// Reads `path`. An include is looked for beside the file that names it, then beside the
// project (`projectFolder`). "#include?" of a missing file is skipped; "#include" of one, a
// file that includes itself again, or a chain deeper than the limit throws
// XcodeProjectFileError.
std::map<std::string, std::string> read(const std::filesystem::path& path,
                                        const std::filesystem::path& projectFolder);

} // namespace XCConfigFile

} // namespace vorlix
