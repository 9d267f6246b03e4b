#pragma once

#include "XcodeProject/Generator/ProjectDescription.h"
#include "XcodeProject/Validation/ProjectDiagnostic.h"

#include <memory>
#include <string>
#include <vector>

namespace vorlix {

// A check of a project description before it is written as an Xcode project. A rule never
// throws and never changes the project: every failed check is a diagnostic, and only the
// generator decides to stop.
class ProjectValidationRule {
public:
    virtual ~ProjectValidationRule() = default;
    virtual const std::string& name() const = 0;
    virtual std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const = 0;
};

// Runs its rules in order and concatenates what they report: every rule runs, also after
// errors; nothing is sorted, merged or dropped.
class ProjectValidator {
public:
    using Rules = std::vector<std::shared_ptr<const ProjectValidationRule>>;

    // The shared default list, made once on first use and never changed. Its order is the
    // order diagnostics are reported in.
    static const Rules& defaultRules();

    ProjectValidator() : rules(defaultRules()) { }
    explicit ProjectValidator(Rules rules) : rules(std::move(rules)) { }

    std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const;

    Rules rules;
};

} // namespace vorlix
