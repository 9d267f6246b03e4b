#pragma once

#include "Support/Files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/types.h>

namespace vorlix::test {

// What /proc tells of a process: its state (R, S, Z…), its parent and its process group;
// nothing once it is gone.
struct ProcessStatus {
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
};

inline std::optional<ProcessStatus> processStatus(pid_t pid)
{
    const auto stat = readProcessFile("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) state ppid pgrp …": the name may hold anything, so it ends at the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return std::nullopt;
    std::istringstream rest(stat.substr(close + 2));
    ProcessStatus status;
    if (!(rest >> status.state >> status.parent >> status.group))
        return std::nullopt;
    return status;
}

// Gone, or a zombie that nobody reaps (in a container, the first process may not).
inline bool hasEnded(pid_t pid)
{
    const auto status = processStatus(pid);
    return !status || status->state == 'Z';
}

// Every process /proc lists now.
inline std::set<pid_t> listedProcesses()
{
    std::set<pid_t> pids;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            pids.insert(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

// The processes of a process group that have not ended.
inline std::set<pid_t> runningMembersOf(pid_t group)
{
    std::set<pid_t> members;
    for (const pid_t pid : listedProcesses()) {
        const auto status = processStatus(pid);
        if (status && status->group == group && status->state != 'Z')
            members.insert(pid);
    }
    return members;
}

// A process's arguments, spaced.
inline std::string commandLineOf(pid_t pid)
{
    auto arguments = readProcessFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(arguments.begin(), arguments.end(), '\0', ' ');
    return arguments;
}

} // namespace vorlix::test
