#pragma once

#include <string>

namespace vorlix {

// The user's custom instructions that accompany a request: those for every project and those
// of this project.
struct AIInstructions {
    const std::string global;
    const std::string project;

    bool operator==(const AIInstructions&) const = default;
};

} // namespace vorlix
