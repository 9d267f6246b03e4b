#include "App/Home/ProjectSortComparator.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Text/StandardCollator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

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

// Made once: opening a collator costs more than a whole sort of a short list. The locale is
// read then, when the first list is sorted.
const StandardCollator& sharedCollator()
{
    static const StandardCollator shared;
    return shared;
}

// What the entries of one sort are compared by, each read when first needed and kept: a
// sort by name reads a date only for equal names, one by date a name only for equal dates.
// Names are compared by their collation keys, all kept in one buffer.
class SortKeys {
public:
    SortKeys(std::vector<const ProjectListItem*> items, const AgentProjectController* controller)
        : m_items(std::move(items))
        , m_controller(controller)
        , m_dates(m_items.size())
        , m_platforms(m_items.size())
        , m_names(m_items.size(), { notMade, 0 })
    { }

    void makeAllNameKeys()
    {
        m_nameBytes.reserve(m_items.size() * 32);
        // Plain ASCII keys when every name allows them: a small part of what ICU takes, and the
        // same order. One name that does not and all get ICU's, since the two kinds don't compare.
        bool ascii = true;
        for (std::size_t i = 0; i < m_items.size() && ascii; ++i) {
            const std::size_t start = m_nameBytes.size();
            ascii = sharedCollator().appendASCIISortKey(m_items[i]->name(m_controller), m_nameBytes);
            m_names[i] = { start, m_nameBytes.size() - start };
        }
        if (ascii)
            return;
        m_nameBytes.clear();
        for (std::size_t i = 0; i < m_items.size(); ++i)
            makeNameKey(i);
    }

    std::weak_ordering compareNames(std::size_t a, std::size_t b)
    {
        // Both made before either is looked at: making one may move the buffer.
        for (std::size_t i : { a, b })
            if (m_names[i].first == notMade)
                makeNameKey(i);
        return std::weak_order(nameKey(a).compare(nameKey(b)), 0);
    }
    const std::optional<double>& date(std::size_t i)
    {
        if (!m_dates[i]) {
            const auto date = m_items[i]->updatedAt(m_controller);
            m_dates[i] = date ? std::optional(date->secondsSinceReferenceDate) : std::nullopt;
        }
        return *m_dates[i];
    }
    const std::optional<int>& platforms(std::size_t i)
    {
        if (!m_platforms[i]) {
            const auto platforms = m_items[i]->supportedPlatforms(m_controller);
            m_platforms[i] = platforms ? std::optional(platformWeight(*platforms)) : std::nullopt;
        }
        return *m_platforms[i];
    }

    std::weak_ordering compare(std::size_t a, std::size_t b, ProjectListSortProperty property, SortOrder order)
    {
        if (property == ProjectListSortProperty::name) {
            const auto byName = flipped(compareNames(a, b), order);
            if (byName != 0)
                return byName;
            // Equal names: the newest first in both directions.
            return compareOptional(date(a), date(b), SortOrder::reverse);
        }
        const auto primary = property == ProjectListSortProperty::platforms ? compareOptional(platforms(a), platforms(b), order)
                                                                            : compareOptional(date(a), date(b), order);
        if (primary != 0)
            return primary;
        return compareNames(a, b);
    }

    // The date or platforms of every entry, read in one pass as plain numbers that order as the
    // comparison does: absent ones after all others, the value negated for the reverse order.
    // False, and nothing kept, when a date is not a number, which only the full comparison
    // orders as it should.
    struct PrimaryKey {
        bool absent = false;
        double value = 0;
    };
    bool makeAllPrimaryKeys(ProjectListSortProperty property, SortOrder order)
    {
        m_primary.resize(m_items.size());
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            std::optional<double> value;
            if (property == ProjectListSortProperty::platforms) {
                if (const auto& weight = platforms(i))
                    value = *weight;
            } else {
                value = date(i);
            }
            if (value && std::isnan(*value)) {
                m_primary.clear();
                return false;
            }
            m_primary[i] = { !value, value ? (order == SortOrder::reverse ? -*value : *value) : 0.0 };
        }
        return true;
    }
    // less, by the keys made above, then by name.
    bool isBeforeByPrimaryKey(std::size_t a, std::size_t b)
    {
        const PrimaryKey& lhs = m_primary[a];
        const PrimaryKey& rhs = m_primary[b];
        if (lhs.absent != rhs.absent)
            return rhs.absent;
        if (lhs.value != rhs.value)
            return lhs.value < rhs.value;
        const auto byName = compareNames(a, b);
        return byName < 0 || (byName == 0 && a < b);
    }

private:
    static constexpr std::size_t notMade = std::numeric_limits<std::size_t>::max();

    void makeNameKey(std::size_t i)
    {
        const std::size_t start = m_nameBytes.size();
        sharedCollator().appendSortKey(m_items[i]->name(m_controller), m_nameBytes);
        m_names[i] = { start, m_nameBytes.size() - start };
    }
    std::string_view nameKey(std::size_t i) const { return std::string_view(m_nameBytes).substr(m_names[i].first, m_names[i].second); }

    std::vector<const ProjectListItem*> m_items;
    const AgentProjectController* m_controller;
    std::vector<std::optional<std::optional<double>>> m_dates;
    std::vector<std::optional<std::optional<int>>> m_platforms;
    std::string m_nameBytes;
    std::vector<std::pair<std::size_t, std::size_t>> m_names;
    std::vector<PrimaryKey> m_primary;
};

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
    SortKeys keys({ &lhs, &rhs }, controller);
    return keys.compare(0, 1, property, order);
}

void ProjectSortComparator::sort(std::vector<ProjectListItem>& items) const
{
    std::vector<const ProjectListItem*> entries;
    entries.reserve(items.size());
    for (const auto& item : items)
        entries.push_back(&item);
    SortKeys keys(std::move(entries), controller);
    // By name every key is needed: made in one pass, into one buffer.
    if (property == ProjectListSortProperty::name)
        keys.makeAllNameKeys();
    std::vector<std::size_t> positions(items.size());
    std::iota(positions.begin(), positions.end(), std::size_t { 0 });
    // Stable: equal entries keep their incoming order, by position. By date or platforms most
    // comparisons are settled by two numbers, made once for all.
    if (property != ProjectListSortProperty::name && keys.makeAllPrimaryKeys(property, order))
        std::sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) { return keys.isBeforeByPrimaryKey(a, b); });
    else
        std::sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
            const auto ordering = keys.compare(a, b, property, order);
            return ordering < 0 || (ordering == 0 && a < b);
        });
    // Put in place cycle by cycle: entries are large, and a second array of them costs more
    // than the sort.
    std::vector<bool> placed(items.size(), false);
    for (std::size_t start = 0; start < items.size(); ++start) {
        if (placed[start] || positions[start] == start)
            continue;
        ProjectListItem held = std::move(items[start]);
        std::size_t at = start;
        while (positions[at] != start) {
            items[at] = std::move(items[positions[at]]);
            placed[at] = true;
            at = positions[at];
        }
        items[at] = std::move(held);
        placed[at] = true;
    }
}

} // namespace vorlix
