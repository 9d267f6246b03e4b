#pragma once

#include "BuildPipeline/Preview/EmbeddedPreviewTab.h"
#include "BuildPipeline/Preview/PreviewSlotSnapshot.h"
#include "BuildPipeline/Run/RunStatus.h"
#include "Simulator/Models/Device.h"

#include <compare>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The rules every view of a preview slot shares: what family a slot is drawn as, how wide it
// may grow, which error it shows, and how the tabs over the slots are split and ordered.
namespace preview_slots {

constexpr int watchMaximumWidth = 300;

// The descriptor's family text read case-insensitively (none when it names no family), else
// the family the slot's destination targets.
std::optional<Device::Family> slotFamily(const PreviewSlotSnapshot& slot);
// 300 points for a watch slot; no limit for any other and for a slot without a snapshot.
std::optional<int> maximumWidth(const std::optional<PreviewSlotSnapshot>& slot);
// The host error of an error status, else an error carrying the status's message; none for
// every other status.
std::exception_ptr slotError(const RunStatus& status);

// Held back by the preview limit: with runnable slots named, when none of the tab's slots is
// among them; with none named, when every slot of the tab is limited by the budget.
bool isTabPaused(const EmbeddedPreviewTab& tab, const std::vector<PreviewSlotID>& runnableSlotIDs);
// Phones, then tablets, then watches, then the rest; then by title as a file browser orders
// names; then by identity.
std::weak_ordering compareTabs(const EmbeddedPreviewTab& lhs, const EmbeddedPreviewTab& rhs);

struct TabSections {
    std::vector<EmbeddedPreviewTab> running;
    std::vector<EmbeddedPreviewTab> paused;
};
TabSections splitTabs(const std::vector<EmbeddedPreviewTab>& tabs, const std::vector<PreviewSlotID>& runnableSlotIDs);
// The struck-through symbol a paused tab shows for its primary slot's family.
std::string pausedSymbol(std::optional<Device::Family> family);
// What an entry of the tab pickers shows beside the tab's title: its device, struck through
// while the tab is paused.
std::string tabSymbol(const EmbeddedPreviewTab& tab, bool paused);

// The screen a paused slot's empty frame is drawn as, by family: corner radius in the
// descriptor's unit and width over height.
std::optional<double> defaultCornerRadius(std::optional<Device::Family> family);
std::optional<double> defaultAspectRatio(std::optional<Device::Family> family);

} // namespace preview_slots
} // namespace vorlix
