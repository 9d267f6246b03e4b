#pragma once

// A preview tab of one slot, as a project window lists it in its preview bundle.
#include "BuildPipeline/Preview/EmbeddedPreviewTab.h"

#include <optional>
#include <string>

namespace vorlix::test {

inline EmbeddedPreviewTab previewTab(const std::string& id, const std::string& label, std::optional<Device::Family> family = std::nullopt,
    RunStatus status = RunStatus::running())
{
    PreviewSlotSnapshot slot;
    slot.id = PreviewSlotID(id);
    slot.label = label;
    slot.targetFamily = family;
    slot.status = std::move(status);
    return EmbeddedPreviewTab { slot, std::nullopt };
}

} // namespace vorlix::test
