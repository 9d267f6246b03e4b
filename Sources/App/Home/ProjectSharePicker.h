#pragma once

#include "App/Home/GridContent.h"
#include "App/Home/ProjectItemsModel.h"
#include "App/Kit/ProjectListItem.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/ObservedField.h"
#include "Service/Session/VorlixClient.h"
#include "UIShared/Controls/SharingServicePicker.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorlix {

class AgentProjectController;

// The share menu of the browser's table or grid: open while `pendingShareRef` names a listed
// project, for that project's share item, and clearing it when it closes. Main thread.
struct ProjectSharePicker {
    // For the entries of `model`, which outlives the picker.
    static SharingServicePicker* make(QWidget* host, ObservedField<std::optional<ProjectReference>>& pendingShareRef,
        SharingServicePicker::Edge edge, const ProjectItemsModel& model, VorlixClient::Session* session, std::shared_ptr<AgentProjectController> controller);

    // The menu's first entry: "Share Copy…" for an agent project, "Share…" for a classic one.
    static GridContent::MenuEntry menuEntry(const ProjectListItem& item, std::function<void()> action);
};

} // namespace vorlix
