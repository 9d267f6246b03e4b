/*
 * Checks that a validator runs its rules one after another over a project, joins their diagnostics
 * in that order, and that a diagnostic prints in a fixed form. EveryTargetRule reports each target
 * it is given, so the joined list shows both the rule order and the target order. twoTargets
 * supplies the project for it.
 */
#include "XcodeProject/Validation/ProjectValidator.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// Reports one diagnostic per target under its own name, so the order of a list shows.
struct EveryTargetRule : ProjectValidationRule {
    EveryTargetRule(std::string name, ProjectDiagnostic::Severity severity) : m_name(std::move(name)), m_severity(severity) { }
    // Returns a reference into the rule, so it stays valid only as long as the rule does.
    const std::string& name() const override { return m_name; }
    std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const override
    {
        std::vector<ProjectDiagnostic> found;
        // Goes through the targets as the project holds them, without sorting, so the output
        // mirrors the project's order.
        for (const auto& target : project.targets)
            found.push_back({ m_name, m_severity, "Target '" + target.name + "' fails" });
        return found;
    }
    std::string m_name;
    ProjectDiagnostic::Severity m_severity;
};

ProjectDescription twoTargets()
{
    const JSON target { { "type", "application" }, { "platform", "iOS" } };
    // B is written ahead of A, so a sort by name anywhere on the way would change the expected
    // texts.
    return ProjectDescription::fromJSON(JSON { { "name", "P" }, { "targets", { { "B", target }, { "A", target } } } }, "/nowhere");
}

TEST(ProjectValidator, RunsEveryRuleInOrderAndKeepsEachRulesOwnOrder)
{
    using S = ProjectDiagnostic::Severity;
    const ProjectValidator validator({ std::make_shared<EveryTargetRule>("First", S::error), std::make_shared<EveryTargetRule>("Second", S::warning) });
    std::vector<std::string> texts;
    for (const auto& diagnostic : validator.validate(twoTargets()))
        texts.push_back(diagnostic.description());
    EXPECT_EQ(texts, (std::vector<std::string> { "[First] error: Target 'B' fails", "[First] error: Target 'A' fails",
                         "[Second] warning: Target 'B' fails", "[Second] warning: Target 'A' fails" }));

    EXPECT_TRUE(ProjectValidator(ProjectValidator::Rules {}).validate(twoTargets()).empty());
    // Here the rules do run, but a project without targets gives them nothing to report.
    EXPECT_TRUE(validator.validate(ProjectDescription::fromJSON(JSON { { "name", "P" } }, "/nowhere")).empty());
    // Comparing addresses shows that both calls return the same object rather than a list built
    // anew.
    EXPECT_EQ(&ProjectValidator::defaultRules(), &ProjectValidator::defaultRules());
}

TEST(ProjectValidator, WritesADiagnosticAsBracketedRuleSeverityAndMessage)
{
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((ProjectDiagnostic { "Capabilities", ProjectDiagnostic::Severity::error, "M" }).description(), "[Capabilities] error: M");
    EXPECT_EQ((ProjectDiagnostic { "Widget Host Embedding", ProjectDiagnostic::Severity::warning, "Target 'W' x" }).description(),
        "[Widget Host Embedding] warning: Target 'W' x");
}

} // namespace
} // namespace vorlix
