#pragma once

#include "Base/JSON/JSONCodec.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The local service's data folder: the account and its token, the projects and their
// repositories, what the user sent. Only its owner may enter it (0700), and every file of it
// is written whole (a temporary file renamed over it) and readable by its owner only (0600).
class DataFolder {
public:
    // Creates the folder 0700 from the start; an existing one is narrowed to 0700.
    explicit DataFolder(std::filesystem::path root);

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path operator/(std::string_view name) const { return m_root / name; }

    // A JSON document of the folder (the path relative to it); none when the file is missing.
    // A file that is not JSON throws: the service does not start over what it cannot read.
    std::optional<JSON> readJSON(const std::filesystem::path& relative) const;
    // Writes it whole, creating the folders on its way 0700.
    void writeJSON(const std::filesystem::path& relative, const JSON& document) const;
    void writeText(const std::filesystem::path& relative, std::string_view text) const;

    // A file's bytes; none when it is missing.
    static std::optional<std::string> readText(const std::filesystem::path& path);

private:
    std::filesystem::path m_root;
};

} // namespace vorlix
