#pragma once

#include "App/Kit/ProjectListItem.h"
#include "Service/Session/ObservedField.h"

#include <functional>
#include <optional>
#include <unordered_set>

namespace vorlix {

// The project browser's multi-selection, shared by its grid, table and cells: the selected
// entries, the primary one (where keyboard moves start) and the anchor (where Shift ranges
// start). The primary and the anchor are each absent or selected; an empty selection has
// neither. Readers are told of a property only when it really changes. Main thread only.
class SelectionTracker {
public:
    using Selection = std::unordered_set<ProjectListEntryID>;
    // The entries from the first identity to the second in display order, both included;
    // the view that shows them supplies it.
    using Range = std::function<Selection(const ProjectListEntryID& start, const ProjectListEntryID& end)>;

    const Selection& selectedProjects() const { return m_selectedProjects.value(); }
    const std::optional<ProjectListEntryID>& primarySelection() const { return m_primarySelection.value(); }
    const std::optional<ProjectListEntryID>& anchorSelection() const { return m_anchorSelection.value(); }
    const Observable<std::uint64_t>& selectedProjectsChanges() const { return m_selectedProjects.changes(); }
    const Observable<std::uint64_t>& primarySelectionChanges() const { return m_primarySelection.changes(); }
    const Observable<std::uint64_t>& anchorSelectionChanges() const { return m_anchorSelection.changes(); }

    bool isSelected(const ProjectListEntryID& id) const { return selectedProjects().contains(id); }

    // A requested primary or anchor outside the new set is ignored: the current one stays
    // when it is still selected, else any selected entry takes its place.
    void setSelection(Selection selection, std::optional<ProjectListEntryID> primary = std::nullopt,
        std::optional<ProjectListEntryID> anchor = std::nullopt);
    // A click with Shift (extend) and Command (toggle); Shift wins over Command.
    void handleClick(const ProjectListEntryID& clicked, bool extend, bool toggle, const Range& range);

private:
    ObservedField<Selection> m_selectedProjects;
    ObservedField<std::optional<ProjectListEntryID>> m_primarySelection;
    ObservedField<std::optional<ProjectListEntryID>> m_anchorSelection;
};

} // namespace vorlix
