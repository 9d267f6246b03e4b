#pragma once

#include "XcodeProject/BaseProject/BaseProject.h"
#include "XcodeProject/Validation/ProjectValidator.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace vorlix {

// A rule that holds nothing but its name.
class NamedValidationRule : public ProjectValidationRule {
public:
    explicit NamedValidationRule(std::string name) : m_name(std::move(name)) { }
    const std::string& name() const override { return m_name; }

protected:
    ProjectDiagnostic error(std::string message) const { return { m_name, ProjectDiagnostic::Severity::error, std::move(message) }; }

private:
    std::string m_name;
};

// Info.plist keys and entitlements that capabilities tie together: a usage text asks for its
// entitlements, an entitlement asks for one of its usage texts.
class CapabilityValidationRule : public NamedValidationRule {
public:
    struct Maps {
        std::map<std::string, std::set<std::string>> requiredEntitlementsByInfoKey;
        std::map<std::string, std::set<std::string>> usageKeysByEntitlement;
    };
    static Maps makeMaps(const BaseProject::CapabilityDefinitions& definitions);
    // Made once from the shipped capability table, on first use by any rule.
    static const std::shared_ptr<const Maps>& sharedMaps();

    CapabilityValidationRule() : CapabilityValidationRule(sharedMaps()) { }
    // A rule over another table, for checking a table's own consequences.
    explicit CapabilityValidationRule(std::shared_ptr<const Maps> maps) : NamedValidationRule("Capabilities"), m_maps(std::move(maps)) { }

    std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const override;

private:
    std::shared_ptr<const Maps> m_maps;
};

// An app extension other than a widget must name its principal class or storyboard, or the
// system has nothing to load.
class AppExtensionEntryPointValidationRule : public NamedValidationRule {
public:
    AppExtensionEntryPointValidationRule() : NamedValidationRule("App Extension Entry Point") { }
    std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const override;
};

// A watch app is stand-alone or the companion of an iPhone or Mac app of the same project,
// whose identifier it names and extends; either way it must say it is a WatchKit app.
class WatchOSValidationRule : public NamedValidationRule {
public:
    WatchOSValidationRule() : NamedValidationRule("WatchOS") { }
    std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const override;
};

// The version and build number of the build settings must agree with the Info.plist's.
class VersionConsistencyRule : public NamedValidationRule {
public:
    VersionConsistencyRule() : NamedValidationRule("VersionConsistency") { }
    std::vector<ProjectDiagnostic> validate(const ProjectDescription& project) const override;
};

// A property given as true in any of the forms the tools accept: the Boolean, a non-zero
// number, or "YES", "TRUE" or "1" in any case with blanks around.
bool propertyIsTrue(const JSON* value);

// The member of a property list's properties, or none (also for properties that are no object).
const JSON* propertyValue(const std::optional<ProjectDescription::PropertyListFile>& file, const std::string& key);

} // namespace vorlix
