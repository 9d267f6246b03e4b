#pragma once

// The processes of this machine as /proc shows them, for tests that look at what a program
// started from outside: its children, their groups, their command lines and environments.
#include "Support/Files.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vorlix::test {

// One process as /proc shows it; the start time tells a process from a later one that got its id.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?';
    unsigned long long startTime = 0;
    std::string commandLine;
};

inline std::optional<ProcessEntry> readProcess(pid_t pid)
{
    const auto folder = std::filesystem::path("/proc") / std::to_string(pid);
    const std::string stat = test::readProcessFile(folder / "stat");
    // The command name in parentheses may itself hold spaces and parentheses.
    const auto close = stat.rfind(')');
    if (stat.empty() || close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    ProcessEntry entry;
    entry.pid = pid;
    fields >> entry.state >> entry.parent >> entry.group;
    std::string skipped;
    // Fields 6 to 21 of the line, then the start time (field 22).
    for (int field = 6; field <= 21; ++field)
        fields >> skipped;
    fields >> entry.startTime;
    entry.commandLine = test::readProcessFile(folder / "cmdline");
    std::replace(entry.commandLine.begin(), entry.commandLine.end(), '\0', ' ');
    return entry;
}

inline std::vector<ProcessEntry> allProcesses()
{
    std::vector<ProcessEntry> entries;
    std::error_code error;
    for (const auto& folder : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = folder.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        if (auto entry = readProcess(std::stoi(name)))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

inline std::vector<ProcessEntry> descendantsOf(pid_t root)
{
    const auto all = allProcesses();
    std::set<pid_t> family { root };
    std::vector<ProcessEntry> found;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : all) {
            if (family.contains(entry.parent) && !family.contains(entry.pid)) {
                family.insert(entry.pid);
                found.push_back(entry);
                grew = true;
            }
        }
    }
    return found;
}

inline bool isRunning(const ProcessEntry& process)
{
    const auto now = readProcess(process.pid);
    return now && now->startTime == process.startTime && now->state != 'Z';
}

// The processes, one a line.
inline std::string describe(const std::vector<ProcessEntry>& processes)
{
    std::string text;
    for (const auto& process : processes)
        text += std::to_string(process.pid) + " (group " + std::to_string(process.group) + "): " + process.commandLine + "\n";
    return text;
}

// The process's environment as it was given at its start, as "NAME=value" entries; empty when
// the process is gone.
inline std::vector<std::string> environmentOf(pid_t pid)
{
    const std::string text = readProcessFile(std::filesystem::path("/proc") / std::to_string(pid) / "environ");
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (auto end = text.find('\0'); end != std::string::npos; start = end + 1, end = text.find('\0', start))
        entries.push_back(text.substr(start, end - start));
    if (start < text.size())
        entries.push_back(text.substr(start));
    return entries;
}

} // namespace vorlix::test
