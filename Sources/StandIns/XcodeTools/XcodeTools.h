#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// The entry of `vorlix-xcode-tools`: acts as the tool named by argv[0]'s last component
// (xcode-select, xcrun, xcodebuild, simctl, devicectl, ditto, actool, PlistBuddy, open, asc) or, called by its own name, runs `install-system ROOT`
// or `install-default-devices` (Xcode's device set with the simulators a launched Xcode has).
// Keeps each tool's argument forms, output forms and a fixed non-zero status per error kind.
//
// Before anything else it appends one JSON line per call to $VORLIX_XCODE_TOOLS_TRACE (tool,
// arguments, DEVELOPER_DIR) and applies the fault plan of $VORLIX_SIMULATOR_FAULTS.
int runXcodeTools(int argc, char** argv);

// Where `open -a APP` appends its request, one JSON line {"arguments", "time"} each, under the
// system root.
inline constexpr std::string_view openRequestsPath = "/var/log/open-requests.jsonl";

// `simctl [--set PATH] list [-j] | create | delete | boot | shutdown` over the device-set store;
// without a set, Xcode's own under the home folder.
int simctl(std::vector<std::string> arguments);

// Xcode's own device set: Library/Developer/CoreSimulator/Devices under the home folder.
std::filesystem::path xcodeDeviceSet();

// The developer folder the tools act for: $DEVELOPER_DIR, else the target of the system
// root's var/db/xcode_select_link.
std::optional<std::filesystem::path> activeDeveloperDirectory();

} // namespace vorlix
