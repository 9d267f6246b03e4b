#pragma once

#include <optional>
#include <string>

namespace vorlix {

// The loading overlay over a simulator that is not ready yet. The colour is a theme role's
// name (the model holds no user-interface objects; the view maps the role to its palette).
struct SimulatorLoadingInfo {
    std::string title;
    std::optional<std::string> color;
    std::optional<std::string> description;

    bool operator==(const SimulatorLoadingInfo&) const = default;
};

} // namespace vorlix
