#pragma once

#include <filesystem>

namespace vorlix {

// Small edits of a project's "Project.json" in place. A file that is missing, does not parse or
// lacks the objects an edit needs is left as it is, without an error.
class ProjectDescriptionEditor {
public:
    // Puts "AppIcon.icon" once at the end of the app target's sources, or takes it out: the
    // application target whose name sorts first, else the first target by name. A target
    // without sources gets "App". Only the rewrite can fail.
    static void setIconComposerSource(bool included, const std::filesystem::path& projectURL);

    ProjectDescriptionEditor() = delete;
};

} // namespace vorlix
