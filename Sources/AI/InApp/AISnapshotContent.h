#pragma once

#include "AI/Model/ProjectCapabilities.h"

#include <optional>
#include <string>

namespace vorlix {

// The project content the in-app agent edits during one turn; every message it produces comes
// paired with the content as it stands after that message.
struct AISnapshotContent {
    std::string code;
    std::string name;
    std::optional<std::string> iconSymbol;
    ProjectCapabilities capabilities;

    bool operator==(const AISnapshotContent&) const = default;
};

} // namespace vorlix
