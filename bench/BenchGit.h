#pragma once

// Git run straight, as the baselines of the repository benchmarks run it, and the scenes they
// share. A failing run ends the benchmark: its figures would mean nothing.
#include "Base/Core/Data.h"
#include "Base/Process/Process.h"

#include "BenchWait.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::bench {

// The Basic authorization header value git's HTTP backend checks, for "user:password".
inline std::string basicHeader(std::string_view credential)
{
    return "Basic " + base64Encode(Data(credential.begin(), credential.end()));
}

// What the server's git sends the service's remotes with the session's token: the service
// takes the token under the user name "t" and no other.
inline std::string serviceGitHeader(std::string_view token)
{
    return basicHeader("t:" + std::string(token));
}

// Its standard output; `input` goes to its standard input.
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

inline void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A repository on "main" of 5,000 files in 50 folders, committed once.
inline void makeFiveThousandFileProject(const std::filesystem::path& directory)
{
    std::filesystem::create_directories(directory);
    git(directory, { "init", "-q", "-b", "main" });
    git(directory, { "config", "user.name", "Bench" });
    git(directory, { "config", "user.email", "bench@example.com" });
    for (int folder = 0; folder < 50; ++folder) {
        for (int file = 0; file < 100; ++file)
            writeFile(directory / ("Folder" + std::to_string(folder)) / ("File" + std::to_string(file) + ".swift"),
                "// file " + std::to_string(file) + "\nstruct S {}\n");
    }
    git(directory, { "add", "-A" });
    git(directory, { "commit", "-q", "-m", "Start" });
}

// What a turn leaves in such a project: 20 files changed, differently each round.
inline void changeTwentyFiles(const std::filesystem::path& directory, int round)
{
    for (int i = 0; i < 20; ++i)
        writeFile(directory / ("Folder" + std::to_string(i)) / "File7.swift", "// round " + std::to_string(round) + "\n");
}

} // namespace vorlix::bench
