/*
 * Resolves a program name by testing candidates in order and stopping at the first that passes.
 * The result holds either a path with error 0, or no path and an errno value.
 */
#include "Base/Process/ProgramLookup.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace {

// 0 when the file is a regular file we may execute, else the reason.
int executableProblem(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    // Execute permission on a directory means it may be searched, so access() alone could accept
    // one.
    if (S_ISDIR(info.st_mode))
        return EACCES;
    if (::access(path.c_str(), X_OK) != 0)
        return errno;
    return 0;
}

} // namespace

ProgramLookup findProgram(const std::string& name, const std::optional<std::string>& searchPath)
{
    if (name.empty())
        return { std::nullopt, ENOENT };
    if (name.find('/') != std::string::npos) {
        if (int problem = executableProblem(name))
            return { std::nullopt, problem };
        return { std::filesystem::path(name), 0 };
    }
    // Only an absent search path gets this default; an empty one runs the loop once and tries
    // "./name".
    std::string path = searchPath ? *searchPath : "/usr/local/bin:/usr/bin:/bin";
    int error = ENOENT;
    std::size_t start = 0;
    // With "<=", a trailing colon still counts as an empty entry: for "/bin:" the second pass
    // starts at 5, the size, and looks in ".".
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        auto folder = path.substr(start, end - start);
        auto candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        int problem = executableProblem(candidate);
        if (problem == 0)
            return { std::filesystem::path(candidate), 0 };
        // Once set, EACCES stays, even if later folders give ENOENT.
        if (problem == EACCES)
            error = EACCES;
        start = end + 1;
    }
    return { std::nullopt, error };
}

} // namespace vorlix
