#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace vorlix {

// A file handed to one agent process at its start. It may hold secrets (an MCP server's bearer
// header), so it lives in a folder only this user can enter, is created 0600 and exclusively
// (never through a planted link), and is removed when the last owner lets go, which is after
// the process has ended.
class RuntimeFile {
public:
    // "<temporary>/VorlixAI", created 0700.
    static std::filesystem::path folder();
    // Writes a new file named by the prefix, a new UUID and the extension. Throws a
    // FileSystemError, naming the folder or the file and why, when the folder cannot be
    // prepared or the file written; nothing is left behind then.
    static std::shared_ptr<RuntimeFile> create(std::string_view prefix, std::string_view extension, std::string_view contents);

    ~RuntimeFile();
    RuntimeFile(const RuntimeFile&) = delete;
    RuntimeFile& operator=(const RuntimeFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    explicit RuntimeFile(std::filesystem::path path) : m_path(std::move(path)) { }
    std::filesystem::path m_path;
};

} // namespace vorlix
