#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// `devicectl` over devices that a test (or a person) describes in a file, since no real device
// is ever seen: the file at devicesPath under the system root holds a JSON array of
// {"name", "identifier", "udid"?, "hostnames"?, "deviceType"?, "marketingName"?, "tunnelState"?,
// "locked"?}.
//
//     list devices (-j | --json-output) FILE
//     device install app --device ID APP --json-output FILE
//     device process launch --device ID [--environment-variables JSON] [--console] BUNDLE --json-output FILE
//
// An installed app is kept in the device's folder beside the file; a launch runs its executable
// here as a child, its console relayed, and returns when it ends. A locked device answers the
// launch services' "locked" error, nested as the tool nests it, in the result file.
int devicectl(const std::vector<std::string>& arguments);

inline constexpr std::string_view devicesPath = "/var/db/devicectl/devices.json";

} // namespace vorlix
