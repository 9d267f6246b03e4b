#pragma once

#include <string>

namespace vorlix {

// One finding of the project validator. Every message of the rules begins "Target '" and the
// target's name.
struct ProjectDiagnostic {
    enum class Severity { warning, error };

    std::string rule;
    Severity severity = Severity::error;
    std::string message;

    // "[<rule>] error: <message>" (or "warning").
    std::string description() const;

    bool operator==(const ProjectDiagnostic&) const = default;
};

} // namespace vorlix
