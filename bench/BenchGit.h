#pragma once

// Git run straight, to set a benchmark's scene or to be its baseline: its standard output, or
// the program ends with git's complaint (a scene that cannot be set measures nothing).
#include "Base/Process/Process.h"
#include "BenchWait.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlix::bench {

inline std::string git(const std::filesystem::path& directory, std::vector<std::string> arguments, std::string input = {})
{
    arguments.insert(arguments.begin(), "git");
    Process::Configuration configuration { .arguments = arguments, .workingDirectory = directory };
    configuration.standardOutputLimit = 256 * 1024 * 1024;
    if (!input.empty())
        configuration.standardInput = Process::Stdin::Pipe;
    auto process = Process::start(configuration);
    if (!input.empty())
        process->writeStandardInput(input);
    process->closeStandardInput();
    auto result = wait(process->result());
    if (!result.status.isSuccess()) {
        std::fprintf(stderr, "git %s failed: %s\n", arguments[1].c_str(), result.standardError.c_str());
        std::abort();
    }
    return result.standardOutput;
}

} // namespace vorlix::bench
