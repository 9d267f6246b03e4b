#include "Foundation/Git/GitIndexFile.h"

#include "Foundation/Git/GitRefFiles.h"

#include <cstddef>
#include <cstdint>

namespace vorlix::GitIndexFile {

namespace {

namespace fs = std::filesystem;

// Far above any project's index (about 100 bytes an entry), far below what memory allows.
constexpr std::size_t indexLimit = 256 * 1024 * 1024;
constexpr std::size_t hashSize = 20;
constexpr std::size_t headerSize = 12;
// ctime, mtime, dev, ino, mode, uid, gid, size (4 bytes each but the times' 8), the object id,
// then the 16-bit flags.
constexpr std::size_t fixedEntrySize = 40 + hashSize + 2;
constexpr std::size_t modeOffset = 24;
constexpr std::uint16_t extendedFlag = 0x4000;
constexpr std::uint32_t gitlinkMode = 0160000;

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at)
{
    auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

std::uint16_t bigEndian16(std::string_view bytes, std::size_t at)
{
    return std::uint16_t((static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]));
}

// The prefix length a version-4 entry strips from the path before it, in git's offset coding
// (each continuation adds one before shifting, so no value has two spellings).
std::optional<std::size_t> varint(std::string_view bytes, std::size_t& at, std::size_t end)
{
    if (at >= end)
        return std::nullopt;
    auto c = static_cast<unsigned char>(bytes[at++]);
    std::uint64_t value = c & 127;
    while (c & 128) {
        if (at >= end || value >= (std::uint64_t(1) << 48))
            return std::nullopt;
        c = static_cast<unsigned char>(bytes[at++]);
        value = ((value + 1) << 7) | (c & 127);
    }
    return std::size_t(value);
}

} // namespace

std::optional<Summary> parse(std::string_view bytes)
{
    if (bytes.size() < headerSize + hashSize || bytes.substr(0, 4) != "DIRC")
        return std::nullopt;
    const auto version = bigEndian32(bytes, 4);
    if (version < 2 || version > 4)
        return std::nullopt;
    const std::size_t count = bigEndian32(bytes, 8);
    const std::size_t end = bytes.size() - hashSize;

    Summary summary;
    std::string path;
    std::size_t at = headerSize;
    for (std::size_t i = 0; i < count; ++i) {
        if (end - at < fixedEntrySize)
            return std::nullopt;
        const auto mode = bigEndian32(bytes, at + modeOffset);
        const auto flags = bigEndian16(bytes, at + fixedEntrySize - 2);
        std::size_t nameAt = at + fixedEntrySize;
        if (flags & extendedFlag) {
            // Only version 3 and later know the second flags word.
            if (version < 3 || end - nameAt < 2)
                return std::nullopt;
            nameAt += 2;
        }
        if (version == 4) {
            std::size_t cursor = nameAt;
            auto strip = varint(bytes, cursor, end);
            if (!strip || *strip > path.size())
                return std::nullopt;
            const auto terminator = bytes.find('\0', cursor);
            if (terminator == std::string_view::npos || terminator >= end)
                return std::nullopt;
            path.erase(path.end() - std::ptrdiff_t(*strip), path.end());
            path.append(bytes.substr(cursor, terminator - cursor));
            at = terminator + 1;
        } else {
            const auto terminator = bytes.find('\0', nameAt);
            if (terminator == std::string_view::npos || terminator >= end)
                return std::nullopt;
            path.assign(bytes.substr(nameAt, terminator - nameAt));
            // Entries are padded with one to eight NULs to a multiple of eight bytes.
            const std::size_t size = ((nameAt - at) + path.size() + 8) & ~std::size_t(7);
            if (end - at < size)
                return std::nullopt;
            at += size;
        }
        if (path.empty())
            return std::nullopt;
        if (mode == gitlinkMode && (summary.gitlinks.empty() || summary.gitlinks.back() != path))
            summary.gitlinks.push_back(path);
        if (path == ".gitmodules")
            summary.hasGitmodules = true;
    }
    // Extensions: a split index keeps entries in another file and a sparse one folds folders
    // into single entries, so neither lists what git would.
    while (at < end) {
        if (end - at < 8)
            return std::nullopt;
        const auto signature = bytes.substr(at, 4);
        if (signature == "link" || signature == "sdir")
            return std::nullopt;
        const std::size_t size = bigEndian32(bytes, at + 4);
        if (end - at - 8 < size)
            return std::nullopt;
        at += 8 + size;
    }
    return summary;
}

std::optional<Summary> read(const fs::path& workTree)
{
    auto gitDirectory = GitRefFiles::plainGitDirectory(workTree);
    if (!gitDirectory)
        return std::nullopt;
    // The entries' object ids are SHA-1 where HEAD's is: a SHA-256 repository, or one whose HEAD
    // cannot be read here, is left to git.
    auto head = GitRefFiles::objectID(workTree, "HEAD");
    if (!head || head->size() != 2 * hashSize)
        return std::nullopt;
    auto bytes = GitRefFiles::contents(*gitDirectory / "index", indexLimit);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes);
}

} // namespace vorlix::GitIndexFile
