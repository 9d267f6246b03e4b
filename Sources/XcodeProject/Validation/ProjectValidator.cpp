#include "XcodeProject/Validation/ProjectValidator.h"

namespace vorlix {

std::string ProjectDiagnostic::description() const
{
    return "[" + rule + "] " + (severity == Severity::error ? "error" : "warning") + ": " + message;
}

const ProjectValidator::Rules& ProjectValidator::defaultRules()
{
    // The capability, app-extension, widget, watchOS and version rules join this list, in
    // that order, as they are written.
    static const Rules rules;
    return rules;
}

std::vector<ProjectDiagnostic> ProjectValidator::validate(const ProjectDescription& project) const
{
    std::vector<ProjectDiagnostic> diagnostics;
    for (const auto& rule : rules) {
        auto found = rule->validate(project);
        diagnostics.insert(diagnostics.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return diagnostics;
}

} // namespace vorlix
