#pragma once

#include <optional>
#include <string>

namespace vorlix {

// The name of this machine as its owner sees it, which the platform calls the host's localized
// name: the pretty host name that systemd-hostnamed keeps, else the plain host name; nothing
// when neither is set. It asks the system bus, which answers at once or not at all, so the
// question is bounded by a short timeout.
std::optional<std::string> localizedHostName();

} // namespace vorlix
