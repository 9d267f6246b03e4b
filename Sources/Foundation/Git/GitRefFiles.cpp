#include "Foundation/Git/GitRefFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vorlix::GitRefFiles {

namespace {

namespace fs = std::filesystem;

enum class Entry { regularFile, directory, missing, other };

Entry entryAt(const fs::path& path, struct stat* status = nullptr)
{
    struct stat own { };
    auto* target = status ? status : &own;
    if (::lstat(path.c_str(), target) != 0)
        return errno == ENOENT ? Entry::missing : Entry::other;
    if (S_ISREG(target->st_mode))
        return Entry::regularFile;
    if (S_ISDIR(target->st_mode))
        return Entry::directory;
    return Entry::other;
}

constexpr std::size_t refFileLimit = 4096;
constexpr std::size_t packedRefsLimit = 16 * 1024 * 1024;

bool isObjectID(std::string_view text)
{
    if (text.size() != 40 && text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A full ref name whose loose file is exactly "<gitdir>/<name>": only characters git never
// treats specially, no empty, dotted or locked component.
bool isPlainRefName(std::string_view name)
{
    if (!name.starts_with("refs/") || name.ends_with("/") || name.ends_with(".lock") || name.find("..") != std::string_view::npos
        || name.find("//") != std::string_view::npos || name.find("/.") != std::string_view::npos)
        return false;
    for (char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_'
            || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

// The one line of a ref file, without its line feed; empty for anything else.
std::string singleLine(const std::optional<std::string>& text)
{
    if (!text || text->empty() || text->back() != '\n')
        return {};
    std::string line(*text, 0, text->size() - 1);
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
        return {};
    return line;
}

// The branch ("refs/heads/…") HEAD names, "" for a detached HEAD; none for anything else.
std::optional<std::string> headTarget(const fs::path& gitDirectory)
{
    auto line = singleLine(contents(gitDirectory / "HEAD", refFileLimit));
    if (isObjectID(line))
        return std::string();
    constexpr std::string_view prefix = "ref: refs/heads/";
    if (!line.starts_with(prefix) || !isPlainRefName(std::string_view(line).substr(5)))
        return std::nullopt;
    return line.substr(5);
}

enum class Lookup { found, absent, unknown };

struct RefAnswer {
    Lookup lookup = Lookup::unknown;
    std::string objectID;
};

RefAnswer lookUp(const fs::path& gitDirectory, std::string_view name)
{
    if (!isPlainRefName(name))
        return {};
    const auto loose = gitDirectory / fs::path(std::string(name));
    switch (entryAt(loose)) {
    case Entry::regularFile: {
        // A loose ref outranks a packed one.
        auto line = singleLine(contents(loose, refFileLimit));
        if (!isObjectID(line))
            return {};
        return { Lookup::found, line };
    }
    case Entry::missing:
        break;
    default:
        return {};
    }
    const auto packedPath = gitDirectory / "packed-refs";
    auto entry = entryAt(packedPath);
    if (entry == Entry::missing)
        return { Lookup::absent, {} };
    auto packed = entry == Entry::regularFile ? contents(packedPath, packedRefsLimit) : std::nullopt;
    if (!packed)
        return {};
    // "<id> <name>" lines, after an optional "#" header; "^<id>" lines peel the tag above.
    std::istringstream lines(*packed);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == '#' || line.front() == '^')
            continue;
        auto space = line.find(' ');
        if (space == std::string::npos)
            return {};
        if (std::string_view(line).substr(space + 1) != name)
            continue;
        if (!isObjectID(std::string_view(line).substr(0, space)))
            return {};
        return { Lookup::found, line.substr(0, space) };
    }
    return { Lookup::absent, {} };
}

} // namespace

// The ".git" folder when git would take it, as it is, for this folder's repository; where git
// might see something else (a safe.directory decision, a gitfile, shared refs of a linked
// worktree, reftable), none.
std::optional<fs::path> plainGitDirectory(const fs::path& workTree)
{
    struct stat status { };
    if (entryAt(workTree, &status) != Entry::directory || status.st_uid != ::geteuid())
        return std::nullopt;
    auto gitDirectory = workTree / ".git";
    if (entryAt(gitDirectory, &status) != Entry::directory || status.st_uid != ::geteuid())
        return std::nullopt;
    if (entryAt(gitDirectory / "HEAD") != Entry::regularFile || entryAt(gitDirectory / "objects") != Entry::directory
        || entryAt(gitDirectory / "refs") != Entry::directory || entryAt(gitDirectory / "commondir") != Entry::missing
        || entryAt(gitDirectory / "reftable") != Entry::missing)
        return std::nullopt;
    return gitDirectory;
}

// The whole of a regular file no larger than the limit (an agent may plant anything there).
std::optional<std::string> contents(const fs::path& path, std::size_t limit)
{
    struct stat status { };
    if (entryAt(path, &status) != Entry::regularFile || std::size_t(status.st_size) > limit)
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::string text(std::size_t(status.st_size), '\0');
    if (!file || !file.read(text.data(), std::streamsize(text.size())) || file.peek() != std::char_traits<char>::eof())
        return std::nullopt;
    return text;
}

std::optional<std::string> objectID(const fs::path& workTree, std::string_view name)
{
    auto gitDirectory = plainGitDirectory(workTree);
    if (!gitDirectory)
        return std::nullopt;
    std::string refName(name);
    if (name == "HEAD") {
        auto target = headTarget(*gitDirectory);
        // A detached HEAD's id is left to git, which checks it names an object.
        if (!target || target->empty())
            return std::nullopt;
        refName = *target;
    }
    auto answer = lookUp(*gitDirectory, refName);
    if (answer.lookup != Lookup::found)
        return std::nullopt;
    return answer.objectID;
}

std::optional<std::string> currentBranch(const fs::path& workTree)
{
    auto gitDirectory = plainGitDirectory(workTree);
    if (!gitDirectory)
        return std::nullopt;
    auto target = headTarget(*gitDirectory);
    if (!target)
        return std::nullopt;
    if (target->empty())
        return std::string();
    // A branch file git cannot read fails git's answer too: that failure is git's to give.
    if (lookUp(*gitDirectory, *target).lookup == Lookup::unknown)
        return std::nullopt;
    return target->substr(std::string_view("refs/heads/").size());
}

bool isCertainlyAbsent(const fs::path& workTree, std::string_view name)
{
    auto gitDirectory = plainGitDirectory(workTree);
    return gitDirectory && lookUp(*gitDirectory, name).lookup == Lookup::absent;
}

} // namespace vorlix::GitRefFiles
