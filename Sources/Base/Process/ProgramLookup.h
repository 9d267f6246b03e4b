#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorlix {

struct ProgramLookup {
    std::optional<std::filesystem::path> path;
    int error = 0; // errno-style reason when there is no path
};

// Finds a program the way exec's "p" variants do, but on the PATH given (the child's, which
// may differ from ours): a name with "/" is taken as it is; otherwise the first executable
// regular file named so in a PATH folder. An empty PATH entry means the current folder. A
// candidate that exists but may not be run gives EACCES when nothing better turns up.
ProgramLookup findProgram(const std::string& name, const std::optional<std::string>& searchPath);

} // namespace vorlix
