#pragma once

#include "ArchiveFixture.h"
#include "Base/Core/Crypto.h"
#include "Base/JSON/JSONCodec.h"
#include "Support/TemporaryHome.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vorlix::test {

// A project folder under the test's root: "Project.json" with `description` (left out when
// empty) and the given files.
inline std::filesystem::path projectFolder(const std::string& name, const std::string& description,
    const std::vector<std::pair<std::string, std::string>>& files = {})
{
    const auto root = temporaryRoot() / "projects" / name;
    std::filesystem::create_directories(root);
    if (!description.empty())
        writeText(root / "Project.json", description);
    for (const auto& [path, text] : files)
        writeText(root / path, text);
    return root;
}

// An application target object of "Project.json".
inline JSON appTarget(const std::string& platform, const std::string& folder, JSON base = JSON::object())
{
    return JSON { { "type", "application" }, { "platform", platform }, { "sources", JSON::array({ folder }) },
        { "settings", JSON { { "base", std::move(base) } } } };
}

// Every path below a folder with its content's hash (folders and links by kind), sorted: two
// equal results mean nothing was written there.
inline std::vector<std::string> treeFingerprint(const std::filesystem::path& root)
{
    std::vector<std::string> entries;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto relative = it->path().lexically_relative(root).string();
        if (it->is_symlink())
            entries.push_back(relative + " -> " + std::filesystem::read_symlink(it->path()).string());
        else if (it->is_directory())
            entries.push_back(relative + "/");
        else
            entries.push_back(relative + " " + sha256Hex(readText(it->path())));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace vorlix::test
