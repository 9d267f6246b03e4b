#pragma once

#include "ProjectProtocol/Records/AgentAppIcon.h"
#include "Base/Async/Task.h"
#include "Base/Core/Date.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Records/Identifiers.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/VorlixClient.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "UIShared/Controls/SharingServicePicker.h"

#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

class AgentProjectController;

// The identity of one entry of the project browser: selection, scrolling and focus are keyed
// by it. Two entries with the same reference are the same entry, whatever else they carry.
struct ProjectListEntryID {
    ProjectReference project;
    bool operator==(const ProjectListEntryID&) const = default;
};

// One entry of the project browser: a classic project with its whole record, or an agent
// project (of this machine's server or another's) by its identifier and the reference it is
// opened, shared and deleted through. What views show of an agent project is read from the
// list's controller on demand. Main thread only.
struct ProjectListItem {
    struct Classic {
        ClassicProject project;
        bool operator==(const Classic&) const = default;
    };
    struct Agent {
        AgentProjectID projectID;
        ProjectReference reference;
        bool operator==(const Agent&) const = default;
    };
    using Value = std::variant<Classic, Agent>;
    Value value;

    static ProjectListItem classic(ClassicProject project) { return { Classic { std::move(project) } }; }
    // Referred to as the controller refers to its projects: a remote reference for a
    // controller of another machine's server.
    static ProjectListItem agent(const AgentProjectID& projectID, const AgentProjectController& controller);

    ProjectListEntryID id() const;
    const ClassicProject* classicProject() const { return std::get_if<Classic>(&value) ? &std::get<Classic>(value).project : nullptr; }
    std::optional<AgentProjectID> agentProjectID() const;

    // Without a controller an agent entry has an empty name, no date and no GitHub origin;
    // the controller names a project it does not know "Project".
    std::string name(const AgentProjectController* controller) const;
    std::optional<Date> updatedAt(const AgentProjectController* controller) const;
    bool isGitHubImported(const AgentProjectController* controller) const;
    // Agent entries only; none for classic ones and without a controller.
    std::optional<SupportedPlatforms> supportedPlatforms(const AgentProjectController* controller) const;
    // The picture of the entry's icon, 120 points square, at the primary screen's pixel
    // ratio (2 without a screen).
    QImage iconImage(const AgentProjectController* controller) const;
    // What the share menu gets for the entry: its link, made now by the service (classic) or
    // the controller (agent), titled with its name and shown with its icon. An agent entry
    // without a controller, or a classic one without a session, fails with a cancellation.
    static Task<SharingServiceItem> shareItem(ProjectListItem item, VorlixClient::Session* session, std::shared_ptr<AgentProjectController> controller,
        std::stop_token stop = {});

    bool operator==(const ProjectListItem&) const = default;
};

// What holds keyboard focus in the grid: one project's tile, or the grid's background.
struct FocusValue {
    struct Grid {
        bool operator==(const Grid&) const = default;
    };
    std::variant<ProjectListEntryID, Grid> value;

    static FocusValue project(ProjectListEntryID id) { return { std::move(id) }; }
    static FocusValue grid() { return { Grid {} }; }
    const ProjectListEntryID* projectID() const { return std::get_if<ProjectListEntryID>(&value); }
    bool operator==(const FocusValue&) const = default;
};

} // namespace vorlix

template<>
struct std::hash<vorlix::ProjectListEntryID> {
    std::size_t operator()(const vorlix::ProjectListEntryID& id) const noexcept { return std::hash<vorlix::ProjectReference>()(id.project); }
};

template<>
struct std::hash<vorlix::FocusValue> {
    std::size_t operator()(const vorlix::FocusValue& focus) const noexcept
    {
        const auto* id = focus.projectID();
        return id ? std::hash<vorlix::ProjectListEntryID>()(*id) : 0x9e3779b9u;
    }
};
