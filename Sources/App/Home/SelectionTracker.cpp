/*
 * Turns clicks into a new selected set with its primary and anchor. Each branch of handleClick
 * ends in setSelection, which brings the primary and anchor into line with the new set before
 * storing the three fields.
 */
#include "App/Home/SelectionTracker.h"

namespace vorlix {

namespace {

std::optional<ProjectListEntryID> fallback(const std::optional<ProjectListEntryID>& current, const SelectionTracker::Selection& selection)
{
    if (current && selection.contains(*current))
        return current;
    if (selection.empty())
        return std::nullopt;
    return *selection.begin();
}

} // namespace

void SelectionTracker::setSelection(Selection selection, std::optional<ProjectListEntryID> primary, std::optional<ProjectListEntryID> anchor)
{
    // Both fallbacks and both checks come before the first set: they read the old primary and
    // anchor, and the new selection is moved away below.
    auto fallbackPrimary = fallback(primarySelection(), selection);
    auto fallbackAnchor = fallback(anchorSelection(), selection);
    const bool primaryKept = primary && selection.contains(*primary);
    const bool anchorKept = anchor && selection.contains(*anchor);
    m_selectedProjects.set(std::move(selection));
    m_primarySelection.set(primaryKept ? std::move(primary) : std::move(fallbackPrimary));
    m_anchorSelection.set(anchorKept ? std::move(anchor) : std::move(fallbackAnchor));
}

void SelectionTracker::handleClick(const ProjectListEntryID& clicked, bool extend, bool toggle, const Range& range)
{
    if (extend) {
        // Without an anchor the range starts at the primary, and without either it is the clicked
        // entry alone.
        const ProjectListEntryID start = anchorSelection().value_or(primarySelection().value_or(clicked));
        Selection selection = range(start, clicked);
        if (toggle)
            selection.insert(selectedProjects().begin(), selectedProjects().end());
        // The anchor stays put, so Shift clicks pivot on it: from B, a click on D selects B to D,
        // then one on A selects A to B.
        auto anchor = anchorSelection().value_or(start);
        setSelection(std::move(selection), clicked, std::move(anchor));
        return;
    }
    if (toggle) {
        Selection selection = selectedProjects();
        // Nothing erased means the entry was not selected, so it is added. After a removal,
        // setSelection finds the clicked entry outside the set and falls back: taking B from {A,
        // B} with A primary leaves A primary.
        if (!selection.erase(clicked))
            selection.insert(clicked);
        setSelection(std::move(selection), clicked, clicked);
        return;
    }
    setSelection({ clicked }, clicked, clicked);
}

} // namespace vorlix
