#pragma once

#include "App/Home/ProjectListSettings.h"
#include "App/Kit/ProjectListItem.h"
#include "Foundation/Utilities/CompareOptionals.h"

#include <compare>
#include <vector>

namespace vorlix {

class AgentProjectController;

// Orders the browser's entries by one property and a direction, with fixed tie-breaks: by name
// the newer of two equal names first; by platforms or date, equal ones by name A to Z. Entries
// without a date or platforms go last in both directions. Two comparators are equal when
// property and order are; the controller, where agent entries are read, takes no part.
// Main thread only.
struct ProjectSortComparator {
    ProjectListSortProperty property = ProjectListSortProperty::updatedAt;
    SortOrder order = SortOrder::reverse;
    // Not owned.
    const AgentProjectController* controller = nullptr;

    // Reverse exactly when the property is the date or the order is reversed, not both: the
    // natural order is names A to Z, the fewest platforms first, the newest first.
    static SortOrder effectiveOrder(ProjectListSortProperty property, ProjectListSortOrder order);
    // The stored order that gives a header's direction for its property.
    static ProjectListSortOrder storedOrder(ProjectListSortProperty property, SortOrder order);
    static ProjectSortComparator fromSettings(ProjectListSortProperty property, ProjectListSortOrder order, const AgentProjectController* controller)
    {
        return { property, effectiveOrder(property, order), controller };
    }

    // less: the left goes first.
    std::weak_ordering compare(const ProjectListItem& lhs, const ProjectListItem& rhs) const;
    // A stable sort that reads each entry's name, date and platforms once and compares names
    // by their collation keys, so a sort costs one read per entry rather than per comparison.
    void sort(std::vector<ProjectListItem>& items) const;

    bool operator==(const ProjectSortComparator& other) const { return property == other.property && order == other.order; }
};

} // namespace vorlix

template<>
struct std::hash<vorlix::ProjectSortComparator> {
    std::size_t operator()(const vorlix::ProjectSortComparator& comparator) const noexcept
    {
        return std::hash<std::string_view>()(vorlix::rawValue(comparator.property)) * 31 + static_cast<std::size_t>(comparator.order);
    }
};
