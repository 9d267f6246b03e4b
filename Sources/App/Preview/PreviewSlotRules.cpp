/*
 * Pure functions that turn slot snapshots and tabs into what the preview views display.
 * slotFamily() is the base: the width limit, the tab order and the paused symbol all derive from
 * it. splitTabs() sorts each tab into running or paused with isTabPaused(), then orders both lists
 * with compareTabs(). Nothing is stored between calls.
 */
#include "App/Preview/PreviewSlotRules.h"

#include "App/Kit/SimulatorDisplayError.h"
#include "Base/JSON/JSONRawText.h"
#include "Base/Text/Text.h"
#include "Simulator/Models/DeviceModelCandidate.h"

#include <algorithm>

namespace vorlix::preview_slots {

namespace {

int familyRank(std::optional<Device::Family> family)
{
    switch (family.value_or(Device::Family::unknown)) {
    case Device::Family::iphone: return 0;
    case Device::Family::ipad: return 1;
    case Device::Family::watch: return 2;
    // Takes in an absent family, an unknown one and "any", so all of them sort last and together.
    default: return 3;
    }
}

} // namespace

std::optional<Device::Family> slotFamily(const PreviewSlotSnapshot& slot)
{
    // A descriptor settles the matter alone: if its text names no family the result is none, and
    // targetFamily is not consulted.
    if (slot.deviceDescriptor)
        return fromRawValue<Device::Family>(lowercased(slot.deviceDescriptor->family));
    return slot.targetFamily;
}

std::optional<int> maximumWidth(const std::optional<PreviewSlotSnapshot>& slot)
{
    if (slot && slotFamily(*slot) == Device::Family::watch)
        return watchMaximumWidth;
    return std::nullopt;
}

// A null result means no error. The exception is only packed, not thrown, and holds its own copy,
// so it can outlive the status.
std::exception_ptr slotError(const RunStatus& status)
{
    const auto& failure = status.failure();
    if (!failure)
        return nullptr;
    if (failure->simulatorHostError)
        return std::make_exception_ptr(*failure->simulatorHostError);
    return std::make_exception_ptr(SimulatorDisplayError(failure->message));
}

bool isTabPaused(const EmbeddedPreviewTab& tab, const std::vector<PreviewSlotID>& runnableSlotIDs)
{
    std::vector<const PreviewSlotSnapshot*> members { &tab.primarySlot };
    if (tab.companion)
        members.push_back(&*tab.companion);
    // One runnable slot is enough to keep a tab running: with a primary A, a companion B and only
    // B runnable, the tab is not paused. The slots' statuses count only when the list is empty.
    if (!runnableSlotIDs.empty())
        return std::none_of(members.begin(), members.end(), [&](const PreviewSlotSnapshot* slot) {
            return std::find(runnableSlotIDs.begin(), runnableSlotIDs.end(), slot->id) != runnableSlotIDs.end();
        });
    return std::all_of(members.begin(), members.end(),
        [](const PreviewSlotSnapshot* slot) { return slot->status.statusCase() == RunStatus::Case::limitedByBudget; });
}

// Each step decides only when the one before is a tie, so a phone tab titled "Z" precedes a tablet
// tab titled "A". The identity comes last to give tabs of equal title a fixed order.
std::weak_ordering compareTabs(const EmbeddedPreviewTab& lhs, const EmbeddedPreviewTab& rhs)
{
    if (const auto rank = familyRank(slotFamily(lhs.primarySlot)) <=> familyRank(slotFamily(rhs.primarySlot)); rank != 0)
        return rank;
    if (const auto title = localizedNameCompare(lhs.title(), rhs.title()); title != 0)
        return title;
    return lhs.id().rawValue <=> rhs.id().rawValue;
}

TabSections splitTabs(const std::vector<EmbeddedPreviewTab>& tabs, const std::vector<PreviewSlotID>& runnableSlotIDs)
{
    TabSections sections;
    for (const auto& tab : tabs)
        (isTabPaused(tab, runnableSlotIDs) ? sections.paused : sections.running).push_back(tab);
    const auto before = [](const EmbeddedPreviewTab& lhs, const EmbeddedPreviewTab& rhs) { return compareTabs(lhs, rhs) < 0; };
    // The stable sort keeps tabs that compare equal in the order they came in.
    std::stable_sort(sections.running.begin(), sections.running.end(), before);
    std::stable_sort(sections.paused.begin(), sections.paused.end(), before);
    return sections;
}

std::string pausedSymbol(std::optional<Device::Family> family)
{
    // Without a default label, a compiler that checks enum switches can point out a family added
    // later. Unknown leaves the switch for the fallback below.
    switch (family.value_or(Device::Family::unknown)) {
    case Device::Family::any: return "ipad.landscape.and.iphone.slash";
    case Device::Family::iphone: return "iphone.slash";
    case Device::Family::ipad: return "ipad.gen2.landscape.slash";
    case Device::Family::watch: return "applewatch.slash";
    case Device::Family::unknown: break;
    }
    return "questionmark.square.dashed";
}

std::string tabSymbol(const EmbeddedPreviewTab& tab, bool paused)
{
    return paused ? pausedSymbol(slotFamily(tab.primarySlot)) : tab.systemImage();
}

std::optional<double> defaultCornerRadius(std::optional<Device::Family> family)
{
    switch (family.value_or(Device::Family::unknown)) {
    case Device::Family::iphone: return 0.13;
    case Device::Family::ipad: return 0.04;
    case Device::Family::watch: return 0.22;
    default: return std::nullopt;
    }
}

std::optional<double> defaultAspectRatio(std::optional<Device::Family> family)
{
    switch (family.value_or(Device::Family::unknown)) {
    case Device::Family::iphone: return 6.0 / 13.0;
    case Device::Family::ipad: return 4.0 / 3.0;
    case Device::Family::watch: return 162.0 / 197.0;
    default: return std::nullopt;
    }
}

} // namespace vorlix::preview_slots
