/*
 * Turns the slot list and its companion pairs into tabs, and derives what a tab shows from its
 * snapshots. tabs() copies the snapshots into each tab, so a tab stays as it was when the list
 * changes later.
 */
#include "BuildPipeline/Preview/EmbeddedPreviewTab.h"

#include "Base/Core/RecordHashing.h"

#include <set>
#include <unordered_map>

namespace vorlix {

std::vector<PreviewSlotID> EmbeddedPreviewTab::slotIDs() const
{
    std::vector<PreviewSlotID> ids { primarySlot.id };
    if (companion)
        ids.push_back(companion->id);
    return ids;
}

std::string EmbeddedPreviewTab::title() const
{
    if (!companion)
        return primarySlot.label;
    static constexpr std::string_view separator = " \u00B7 ";
    const std::string& label = companion->label;
    const std::size_t last = label.rfind(separator);
    // With a companion label of "Demo · Watch" the piece is "Watch"; a label without the separator
    // is used whole. size() counts bytes, as the position from rfind does, so the multi-byte dot
    // is skipped whole.
    const std::string piece = last == std::string::npos ? label : label.substr(last + separator.size());
    return primarySlot.label + " + " + piece;
}

std::string EmbeddedPreviewTab::systemImage() const
{
    using F = Device::Family;
    switch (primarySlot.family()) {
    case F::any: return "ipad.landscape.and.iphone";
    case F::iphone: return "iphone";
    case F::ipad: return "ipad.gen2.landscape";
    case F::watch: return "applewatch";
    case F::unknown: break;
    }
    return "questionmark.square.dashed";
}

std::vector<EmbeddedPreviewTab> EmbeddedPreviewTab::tabs(
    const std::vector<PreviewSlotSnapshot>& list, const std::map<PreviewSlotID, PreviewSlotID>& companionSlotPairs)
{
    // Gathered from all pairs first, so a companion is left out even where it stands before its
    // primary in the list.
    std::set<PreviewSlotID> companions;
    for (const auto& [primary, companion] : companionSlotPairs)
        companions.insert(companion);
    // A list that repeats an identifier pairs with the first slot of that identifier.
    std::unordered_map<PreviewSlotID, const PreviewSlotSnapshot*> byID;
    // The pointers refer into list, which outlives this map.
    for (const PreviewSlotSnapshot& slot : list)
        byID.emplace(slot.id, &slot);

    std::vector<EmbeddedPreviewTab> result;
    for (const PreviewSlotSnapshot& slot : list) {
        if (companions.contains(slot.id))
            continue;
        EmbeddedPreviewTab tab { slot, std::nullopt };
        if (const auto pair = companionSlotPairs.find(slot.id); pair != companionSlotPairs.end())
            if (const auto found = byID.find(pair->second); found != byID.end())
                tab.companion = *found->second;
        result.push_back(std::move(tab));
    }
    return result;
}

} // namespace vorlix

std::size_t std::hash<vorlix::EmbeddedPreviewTab>::operator()(const vorlix::EmbeddedPreviewTab& tab) const noexcept
{
    // These are the two fields equality compares, so equal tabs hash alike.
    return vorlix::hashFields(tab.primarySlot, tab.companion);
}
