#pragma once

#include "ArchiveFixture.h"
#include "Base/Core/Crypto.h"
#include "Base/Files/AppPaths.h"
#include "Base/JSON/JSONCodec.h"
#include "Support/TemporaryHome.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"

#include <algorithm>
#include <filesystem>
#include <map>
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

inline JSON readJSON(const std::filesystem::path& file)
{
    return JSONDecoder::parse(readText(file));
}

// How many build workspaces the user's temporary folder holds.
inline std::size_t workspaceCount()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(AppPaths::temporary()))
        count += entry.path().filename().string().starts_with("VorlixBuild-");
    return count;
}

// The settings each target's Release configuration ends with, by target name; the project's
// own under "".
inline std::map<std::string, std::map<std::string, std::string>> releaseSettings(const std::filesystem::path& bundle)
{
    const auto project = PBXProjectFile::open(bundle);
    std::map<std::string, std::map<std::string, std::string>> result;
    for (const auto& target : project.nativeTargets()) {
        const auto list = project.configurationList(*target.buildConfigurationList);
        for (const auto& [key, value] : list.configuration("Release")->buildSettings)
            if (value.text())
                result[target.name][key] = *value.text();
    }
    const auto list = project.projectConfigurationList();
    for (const auto& [key, value] : list->configuration("Release")->buildSettings)
        if (value.text())
            result[""][key] = *value.text();
    return result;
}

} // namespace vorlix::test
