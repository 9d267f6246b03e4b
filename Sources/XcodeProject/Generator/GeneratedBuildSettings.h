#pragma once

#include "XcodeProject/Generator/ProjectDescription.h"

#include <string>

namespace vorlix::generated_settings {

// What every generated project's configuration starts from, before the project's own settings.
ProjectDescription::SettingTable projectDefaults(const std::string& configuration);
// What a target's configurations start from: its SDK, supported platforms and deployment
// target by platform, run paths, and the Info.plist and entitlements files it names.
ProjectDescription::SettingTable targetDefaults(const ProjectDescription::Target& target);
// The base settings, then those of the configuration (its name matched ignoring case), over
// `into`.
void apply(ProjectDescription::SettingTable& into, const ProjectDescription::Settings& settings, const std::string& configuration);

} // namespace vorlix::generated_settings
