#pragma once

#include "Base/JSON/JSONCodec.h"

#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// A file of a project, named relative to the project's folder. The same value names files in
// the server, on the wire, in the client and in the file list. It holds the path's bytes with
// separators normalised (no repeated "/", no trailing "/"); the empty path is the project root.
//
// A path that arrives from a peer may be absolute or hold "..": it is kept as it came, because
// the wire form must round-trip, and reaches the disk only through resolvedBeneath().
class ProjectFilePath {
public:
    ProjectFilePath() = default;
    // Normalises the separators; the bytes are otherwise kept as they are.
    explicit ProjectFilePath(std::string_view rawValue);
    explicit ProjectFilePath(const std::string& rawValue) : ProjectFilePath(std::string_view(rawValue)) { }
    explicit ProjectFilePath(const char* rawValue) : ProjectFilePath(std::string_view(rawValue)) { }
    explicit ProjectFilePath(const std::filesystem::path& rawValue) : ProjectFilePath(std::string_view(rawValue.native())) { }

    static const ProjectFilePath& root();

    const std::string& rawValue() const { return m_rawValue; }
    std::filesystem::path systemPath() const { return std::filesystem::path(m_rawValue); }
    const std::string& description() const { return m_rawValue; }
    bool isRoot() const { return m_rawValue.empty(); }

    // Without the last component; absent for the root and for a top-level entry.
    std::optional<ProjectFilePath> parent() const;
    std::optional<std::string> lastComponent() const;
    // The text after the last "." of the last component; absent without one, for "." and "..",
    // and when the only "." starts the name (".gitignore").
    std::optional<std::string> extension() const;
    // The last component without "." and extension.
    std::optional<std::string> stem() const;
    // Strictly inside `other`, compared by components; everything but the root is inside it.
    bool isDescendant(const ProjectFilePath& other) const;
    // The components joined with "_" (Sources/App/Main.swift gives Sources_App_Main.swift).
    std::string tempFileName() const;
    // The last components' texts in order, each once, skipping paths without one.
    static std::vector<std::string> distinctNames(const std::vector<ProjectFilePath>& paths);

    // Where this path lies inside `projectFolder`, or nothing when it could lead outside it
    // (absolute, "..", a link pointing out) or into a repository folder (namesRepository, by
    // its text or through a link). The only way a path from a client reaches the disk.
    std::optional<std::filesystem::path> resolvedBeneath(const std::filesystem::path& projectFolder) const;
    // The same for a path to be removed: only a repository folder (".git" itself, by its text or
    // through a link) is refused. The look-alikes git refuses to track are no repository here,
    // and removing them is how a project gets rid of one an agent made.
    std::optional<std::filesystem::path> removableBeneath(const std::filesystem::path& projectFolder) const;
    // A component is a name of the project's repository, or a nested one, and never a file of
    // the project: git refuses to track any path through one, so a file there would stop every
    // later commit of the project.
    bool namesRepository() const;
    // ".git" in any letter case, and every name git takes for it on some file system and
    // therefore refuses wherever it runs: on NTFS, ".git" or its short name "git~1" followed by
    // dots and spaces or by a stream name after ":", in any piece between backslashes; on HFS+,
    // ".git" with code points HFS+ ignores (zero-width joiners, direction marks) anywhere in it.
    static bool isRepositoryName(std::string_view component);

    // The components below the root marker, in order.
    std::vector<std::string_view> components() const;

    bool operator==(const ProjectFilePath&) const = default;
    // By the text's bytes, which for UTF-8 is the order of code points.
    std::strong_ordering operator<=>(const ProjectFilePath& other) const { return m_rawValue <=> other.m_rawValue; }

private:
    std::string m_rawValue;
};

// The platform's own form of a file path: {"_storage":{"nullTerminatedStorage":[bytes…,0]}},
// each byte as a signed 8-bit number. Reading refuses a list that is empty, unterminated or
// holds an inner 0, and a path whose separators are not normalised.
template<>
struct JSONCodec<ProjectFilePath> {
    static constexpr std::string_view typeName = "FilePath";
    static JSON encode(const ProjectFilePath& path, const Encoding&);
    static ProjectFilePath decode(const Decoding& d);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::ProjectFilePath> {
    std::size_t operator()(const vorlix::ProjectFilePath& path) const noexcept { return std::hash<std::string>()(path.rawValue()); }
};
