#pragma once

#include "AI/Model/ProjectCapabilities.h"
#include "Base/JSON/JSONCoding.h"
#include "Service/Classic/Commit.h"
#include "Foundation/Settings/ProjectColor.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/Identifiers.h"
#include "Service/Records/ProjectReference.h"

#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>

namespace vorlix {

// The earlier kind of project, kept entirely by the service: one app whose settings are fields
// of this record and whose history is a chain of commits and snapshots on the service.
struct ClassicProject {
    using ID = ClassicProjectID;

    enum class ProjectKind { app, giftCard, learn };
    friend constexpr auto rawTexts(ProjectKind)
    {
        return std::to_array<RawText<ProjectKind>>({
            { ProjectKind::app, "app" },
            { ProjectKind::giftCard, "gift_card" },
            { ProjectKind::learn, "learn" },
        });
    }

    // The project's local folders, inside "Data" in the user's Documents folder. None when the
    // Documents folder cannot be had, and none for an identifier that is not a single path
    // component: identifiers come from the service and must not lead elsewhere on disk.
    // Neither function creates the "Data" folder or the project's folder.
    static std::optional<std::filesystem::path> dataFolderURL(const ID& id);
    static std::optional<std::filesystem::path> newProjectDataFolderURL();

    ClassicProject() = default;
    ClassicProject(ID id, std::string name, std::string iconSymbol, std::string accentColor, std::string foregroundColor,
        std::string backgroundColor, std::string version, std::string instructions, std::string minOSVersion,
        ProjectCapabilities capabilities, ProjectKind kind, std::optional<QUrl> publicURL, std::optional<ID> remixSourceProjectID,
        Date createdAt, Date updatedAt, std::optional<Commit::ID> currentCommitID, std::optional<Commit::ID> rollbackCommitID);

    // Storage order, which is also the order of the equality test.
    ID id;
    std::string name;
    std::string iconSymbol;
    // Colours in the text form of ProjectColor, kept exactly as received.
    std::string accentColor;
    std::string foregroundColor;
    std::string backgroundColor;
    std::string version;
    std::string instructions;
    std::string minOSVersion;
    ProjectCapabilities capabilities;
    std::optional<AppIcon> appIcon;
    ProjectKind kind = ProjectKind::app;
    std::optional<QUrl> publicURL;
    std::optional<ID> remixSourceProjectID;
    Date createdAt;
    Date updatedAt;
    std::optional<Commit::ID> currentCommitID;
    std::optional<Commit::ID> rollbackCommitID;

    bool operator==(const ClassicProject&) const = default;

    // The colour texts as colours; a text that is no colour reads as the field's default
    // (blue, white, and the accent colour). Writing stores the colour's raw text.
    ProjectColor accentProjectColor() const;
    ProjectColor foregroundProjectColor() const;
    ProjectColor backgroundProjectColor() const;
    void setAccentProjectColor(const ProjectColor& color) { accentColor = color.rawValue(); }
    void setForegroundProjectColor(const ProjectColor& color) { foregroundColor = color.rawValue(); }
    void setBackgroundProjectColor(const ProjectColor& color) { backgroundColor = color.rawValue(); }

    // The symbol icon made of the four texts as they are, without colour defaults.
    SymbolAppIconConfiguration iconConfiguration() const;
    ProjectReference projectReference() const;

    // Key order, which differs from storage order ("kind" comes third).
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &ClassicProject::id),
            jsonField("name", &ClassicProject::name),
            jsonField("kind", &ClassicProject::kind),
            jsonField("icon_symbol", &ClassicProject::iconSymbol),
            jsonField("accent_color", &ClassicProject::accentColor),
            jsonField("foreground_color", &ClassicProject::foregroundColor),
            jsonField("background_color", &ClassicProject::backgroundColor),
            jsonField("version", &ClassicProject::version),
            jsonField("instructions", &ClassicProject::instructions),
            jsonField("public_url", &ClassicProject::publicURL),
            jsonField("remix_source_project_id", &ClassicProject::remixSourceProjectID),
            jsonField("min_os_version", &ClassicProject::minOSVersion),
            jsonField("capabilities", &ClassicProject::capabilities),
            jsonField("app_icon", &ClassicProject::appIcon),
            jsonField("created_at", &ClassicProject::createdAt),
            jsonField("updated_at", &ClassicProject::updatedAt),
            jsonField("current_commit_id", &ClassicProject::currentCommitID),
            jsonField("rollback_commit_id", &ClassicProject::rollbackCommitID),
        };
    }
};

VORLIX_JSON_RECORD_EXTERN(ClassicProject);

} // namespace vorlix
