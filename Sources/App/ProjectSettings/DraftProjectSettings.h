#pragma once

#include "AI/Model/ProjectCapabilities.h"
#include "Foundation/Settings/ProjectColor.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "Foundation/Versions/SemanticVersion.h"

#include <optional>
#include <string>

namespace vorlix {

// The editable copy of a classic project's settings that the settings window works on. Two
// drafts are equal when every field is: colours by their text forms, versions by their three
// numbers.
struct DraftProjectSettings {
    std::string name;
    ProjectColor accent = ProjectColor::named(ProjectColor::NamedColor::blue);
    std::string iconSymbol;
    ProjectColor foreground = ProjectColor::named(ProjectColor::NamedColor::white);
    ProjectColor background = ProjectColor::named(ProjectColor::NamedColor::black);
    std::string instructions;
    SemanticVersion appVersion { 1, 0, 0 };
    std::optional<SemanticVersion> minOSVersion;
    ProjectCapabilities capabilities;

    // Texts the stream holds that are no colour fall back on each field's default, a missing
    // symbol on "star.fill" and a version that does not read on 1.0.
    explicit DraftProjectSettings(const EditorSocketConnection::Content& content);
    DraftProjectSettings() = default;

    static constexpr std::string_view defaultIconSymbol = "star.fill";

    bool operator==(const DraftProjectSettings&) const = default;
};

} // namespace vorlix
