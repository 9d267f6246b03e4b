/*
 * Holds the default rule list and runs a validator's rules over a project, gathering their
 * findings into one list.
 */
#include "XcodeProject/Validation/ProjectValidator.h"

#include "XcodeProject/Validation/WidgetRules.h"

namespace vorlix {

std::string ProjectDiagnostic::description() const
{
    return "[" + rule + "] " + (severity == Severity::error ? "error" : "warning") + ": " + message;
}

const ProjectValidator::Rules& ProjectValidator::defaultRules()
{
    // A function-local static is built once, even with concurrent first calls. Validators copy the
    // list of pointers but share the rule objects.
    static const Rules rules {
        std::make_shared<CapabilityValidationRule>(),
        std::make_shared<AppExtensionEntryPointValidationRule>(),
        std::make_shared<WidgetExtensionValidationRule>(),
        std::make_shared<WidgetHostEmbeddingValidationRule>(),
        std::make_shared<WidgetEntryPointValidationRule>(),
        std::make_shared<WidgetSandboxValidationRule>(),
        std::make_shared<WatchOSValidationRule>(),
        std::make_shared<VersionConsistencyRule>(),
    };
    return rules;
}

std::vector<ProjectDiagnostic> ProjectValidator::validate(const ProjectDescription& project) const
{
    std::vector<ProjectDiagnostic> diagnostics;
    // Each pointer must be non-null. With no rules the result is empty; rules finding 2 and 1
    // problems give three diagnostics, the first rule's two leading.
    for (const auto& rule : rules) {
        auto found = rule->validate(project);
        diagnostics.insert(diagnostics.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return diagnostics;
}

} // namespace vorlix
