#pragma once

#include "StandIns/DeviceSetStore/DeviceSetStore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace vorlix::standin {

// The apps installed on a device: each bundle copied whole into a container of its own,
// "data/Containers/Bundle/Application/<UUID>/<Name>.app", and listed on the home screen
// ("data/Library/SpringBoard/IconState.plist").
struct InstalledApp {
    std::string bundleIdentifier;
    std::filesystem::path bundle;
    // CFBundleExecutable inside the bundle, checked to be one file name and a regular file.
    std::filesystem::path executable;
};

// Why an install was refused: the second line onwards of the tool's message.
struct InstallRefusal {
    std::string reason;
};

// Checks the bundle (an Info.plist with CFBundleIdentifier and CFBundleExecutable naming a file
// in it; the bundle's name and the executable's are single file names) and copies it without
// following links, refusing one that leads out of the bundle. An earlier install of the same
// identifier is replaced. The device must exist; whether it runs is the caller's question.
std::variant<InstalledApp, InstallRefusal> installApp(const DeviceSetStore& store, const UUID& udid, const std::filesystem::path& bundle);

// The installed app of that identifier, checked as an install checks it.
std::optional<InstalledApp> installedApp(const DeviceSetStore& store, const UUID& udid, const std::string& bundleIdentifier);

// The home screen's pages of bundle identifiers.
std::filesystem::path iconStatePath(const DeviceSetStore& store, const UUID& udid);

} // namespace vorlix::standin
