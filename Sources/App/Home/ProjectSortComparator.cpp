#include "App/Home/ProjectSortComparator.h"

#include "AppServer/Client/AgentProjectController.h"
#include "Base/Text/StandardCollator.h"

#include <algorithm>
#include <numeric>

namespace vorlix {

namespace {

// The platform sets' order: by macOS, then watchOS, iPad, iPhone, a cleared flag first.
int platformWeight(const SupportedPlatforms& platforms)
{
    return (platforms.macOS ? 8 : 0) + (platforms.watchOS ? 4 : 0) + (platforms.iPad ? 2 : 0) + (platforms.iPhone ? 1 : 0);
}

std::weak_ordering flipped(std::weak_ordering ordering, SortOrder order)
{
    return order == SortOrder::reverse ? 0 <=> ordering : ordering;
}

// Absent values go last whatever the direction.
template<class T>
std::weak_ordering compareOptional(const std::optional<T>& lhs, const std::optional<T>& rhs, SortOrder order)
{
    return compareOptionals(lhs, rhs, order, [](const T& a, const T& b) { return std::weak_order(a, b); });
}

// What an entry is compared by, read once.
template<class Name>
struct SortAttributes {
    Name name;
    std::optional<double> updatedAt;
    std::optional<int> platforms;
};

template<class Name>
SortAttributes<Name> attributes(const ProjectListItem& item, const AgentProjectController* controller, Name name)
{
    SortAttributes<Name> read { std::move(name), std::nullopt, std::nullopt };
    if (auto date = item.updatedAt(controller))
        read.updatedAt = date->secondsSinceReferenceDate;
    if (auto platforms = item.supportedPlatforms(controller))
        read.platforms = platformWeight(*platforms);
    return read;
}

template<class Name, class CompareNames>
std::weak_ordering compareAttributes(const SortAttributes<Name>& lhs, const SortAttributes<Name>& rhs, ProjectListSortProperty property,
    SortOrder order, CompareNames&& compareNames)
{
    if (property == ProjectListSortProperty::name) {
        const auto byName = flipped(compareNames(lhs.name, rhs.name), order);
        if (byName != 0)
            return byName;
        // Equal names: the newest first in both directions.
        return compareOptional(lhs.updatedAt, rhs.updatedAt, SortOrder::reverse);
    }
    const auto primary = property == ProjectListSortProperty::platforms ? compareOptional(lhs.platforms, rhs.platforms, order)
                                                                        : compareOptional(lhs.updatedAt, rhs.updatedAt, order);
    if (primary != 0)
        return primary;
    return compareNames(lhs.name, rhs.name);
}

} // namespace

SortOrder ProjectSortComparator::effectiveOrder(ProjectListSortProperty property, ProjectListSortOrder order)
{
    const bool reverse = (property == ProjectListSortProperty::updatedAt) != (order == ProjectListSortOrder::reversed);
    return reverse ? SortOrder::reverse : SortOrder::forward;
}

ProjectListSortOrder ProjectSortComparator::storedOrder(ProjectListSortProperty property, SortOrder order)
{
    return order == effectiveOrder(property, ProjectListSortOrder::natural) ? ProjectListSortOrder::natural : ProjectListSortOrder::reversed;
}

std::weak_ordering ProjectSortComparator::compare(const ProjectListItem& lhs, const ProjectListItem& rhs) const
{
    const StandardCollator collator;
    const auto left = attributes(lhs, controller, lhs.name(controller));
    const auto right = attributes(rhs, controller, rhs.name(controller));
    return compareAttributes(left, right, property, order, [&](const std::string& a, const std::string& b) { return collator.compare(a, b); });
}

void ProjectSortComparator::sort(std::vector<ProjectListItem>& items) const
{
    const StandardCollator collator;
    std::vector<SortAttributes<std::string>> keys;
    keys.reserve(items.size());
    for (const auto& item : items)
        keys.push_back(attributes(item, controller, collator.sortKey(item.name(controller))));
    std::vector<std::size_t> positions(items.size());
    std::iota(positions.begin(), positions.end(), std::size_t { 0 });
    const auto byKey = [](const std::string& a, const std::string& b) { return std::weak_order(a.compare(b), 0); };
    std::stable_sort(positions.begin(), positions.end(),
        [&](std::size_t a, std::size_t b) { return compareAttributes(keys[a], keys[b], property, order, byKey) < 0; });
    std::vector<ProjectListItem> sorted;
    sorted.reserve(items.size());
    for (std::size_t position : positions)
        sorted.push_back(std::move(items[position]));
    items = std::move(sorted);
}

} // namespace vorlix
