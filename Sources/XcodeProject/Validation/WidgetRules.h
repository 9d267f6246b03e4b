#pragma once

#include "XcodeProject/Validation/TargetRules.h"

namespace vorlix {

// The checks of widget-based extensions (home-screen widgets, complications, controls, Live
// Activities): what the system needs to find, embed, load and sandbox them. A project without
// such an extension gets nothing from any of them.

// A widget runs only where widgets exist and needs a display name.
class WidgetExtensionValidationRule : public NamedValidationRule {
public:
    WidgetExtensionValidationRule() : NamedValidationRule("Widget Extension") { }
    std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const override;
};

// Xcode embeds a widget only in an application that depends on it, and only for platforms the
// widget itself supports.
class WidgetHostEmbeddingValidationRule : public NamedValidationRule {
public:
    WidgetHostEmbeddingValidationRule() : NamedValidationRule("Widget Host Embedding") { }
    std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const override;
};

// A widget's Swift sources must declare its "@main" entry point.
class WidgetEntryPointValidationRule : public NamedValidationRule {
public:
    WidgetEntryPointValidationRule() : NamedValidationRule("Widget Entry Point") { }
    std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const override;
};

// On macOS both a widget and the application that embeds it must be sandboxed.
class WidgetSandboxValidationRule : public NamedValidationRule {
public:
    WidgetSandboxValidationRule() : NamedValidationRule("Widget macOS Sandbox") { }
    std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const override;
};

} // namespace vorlix
