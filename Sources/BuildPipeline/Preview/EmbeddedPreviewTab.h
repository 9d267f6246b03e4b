#pragma once

#include "BuildPipeline/Preview/PreviewSlotSnapshot.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// One tab of the embedded preview area: a slot and, for a watch app, the phone it pairs with.
// Its identity in a picker is the primary slot's; two tabs of one slot still differ as soon as
// either snapshot does.
struct EmbeddedPreviewTab {
    PreviewSlotSnapshot primarySlot;
    std::optional<PreviewSlotSnapshot> companion;

    const PreviewSlotID& id() const { return primarySlot.id; }
    // The primary's, then the companion's.
    std::vector<PreviewSlotID> slotIDs() const;
    // The primary's label, with " + " and the last " · " piece of the companion's.
    std::string title() const;
    // The symbol of the primary's family.
    std::string systemImage() const;

    // One tab per slot that is no slot's companion, in slot order. A companion that names no
    // slot leaves its primary alone; a pair whose primary names no slot still hides its companion.
    static std::vector<EmbeddedPreviewTab> tabs(
        const std::vector<PreviewSlotSnapshot>& list, const std::map<PreviewSlotID, PreviewSlotID>& companionSlotPairs);

    bool operator==(const EmbeddedPreviewTab&) const = default;
};

} // namespace vorlix

template<>
struct std::hash<vorlix::EmbeddedPreviewTab> {
    std::size_t operator()(const vorlix::EmbeddedPreviewTab& tab) const noexcept;
};
