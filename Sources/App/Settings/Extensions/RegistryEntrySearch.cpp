/*
 * Filters and ranks registry entries for a search text. setRegistryEntries() builds two entry
 * lists, the featured servers and those plus the rest, with a candidate of lowered texts and a
 * sort key for each entry; filteredEntries() picks a list and matches() searches it. Because
 * candidates hold pointers to entries, both entry lists must be complete before the first
 * candidate is made and stay unchanged until the next rebuild.
 */
#include "App/Settings/Extensions/RegistryEntrySearch.h"

#include "Base/Text/Text.h"
#include "Service/MCP/FeaturedServers.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <map>

namespace vorlix {

namespace {

std::string lowered(const std::string& text)
{
    return QString::fromStdString(text).toLower().toStdString();
}

const QCollator& nameCollator()
{
    static const QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

} // namespace

RegistryEntrySearch::RegistryEntrySearch()
{
    // Gives both lists the featured servers, so searches work before the registry has delivered.
    setRegistryEntries({});
}

RegistryEntrySearch::Candidate RegistryEntrySearch::candidate(const MCPRegistryEntry& entry) const
{
    const std::string name = entry.displayName();
    return Candidate { &entry, FeaturedServers::featuredIndex(entry.registryName), lowered(name), lowered(entry.registryName),
        lowered(entry.description), nameCollator().sortKey(QString::fromStdString(name)) };
}

void RegistryEntrySearch::setRegistryEntries(const std::vector<MCPRegistryEntry>& registryEntries)
{
    // The keys are views of strings in `registryEntries`, so the map is of use only during this
    // call.
    std::map<std::string_view, const MCPRegistryEntry*> byName;
    for (const auto& entry : registryEntries)
        byName.emplace(entry.registryName, &entry);

    // A featured server keeps its own texts; only the registry's icon is taken over.
    m_featuredEntries = FeaturedServers::entries();
    for (auto& featured : m_featuredEntries) {
        const auto found = byName.find(featured.registryName);
        if (found != byName.end() && found->second->iconURL)
            featured.iconURL = found->second->iconURL;
    }
    m_mergedEntries = m_featuredEntries;
    for (const auto& entry : registryEntries) {
        // The featured copy already heads the merged list; without this test the server would
        // appear twice.
        if (!FeaturedServers::isFeatured(entry.registryName))
            m_mergedEntries.push_back(entry);
    }

    m_featured.clear();
    m_merged.clear();
    m_featured.reserve(m_featuredEntries.size());
    m_merged.reserve(m_mergedEntries.size());
    for (const auto& entry : m_featuredEntries)
        m_featured.push_back(candidate(entry));
    for (const auto& entry : m_mergedEntries)
        m_merged.push_back(candidate(entry));
}

std::vector<MCPRegistryEntry> RegistryEntrySearch::matches(const std::vector<Candidate>& source, const std::string& query) const
{
    std::vector<const Candidate*> kept;
    for (const auto& candidate : source) {
        if (candidate.displayName.find(query) != std::string::npos || candidate.registryName.find(query) != std::string::npos
            || candidate.description.find(query) != std::string::npos)
            kept.push_back(&candidate);
    }
    // Ranked entries come first by rank, the others by name: ranks 3 and 0 with an unranked Alpha
    // give 0, 3, Alpha. Stable sorting keeps the list order for equal names.
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate* a, const Candidate* b) {
        if (a->rank && b->rank)
            return *a->rank < *b->rank;
        if (a->rank || b->rank)
            return a->rank.has_value();
        return a->sortKey.compare(b->sortKey) < 0;
    });
    std::vector<MCPRegistryEntry> result;
    result.reserve(kept.size());
    for (const Candidate* candidate : kept)
        result.push_back(*candidate->entry);
    return result;
}

std::vector<MCPRegistryEntry> RegistryEntrySearch::filteredEntries(std::string_view searchText) const
{
    const std::string query = trimmed(searchText);
    if (query.empty())
        return m_featuredEntries;
    // Counts user-perceived characters, not bytes: "gi" searches the featured servers, "git" the
    // merged list. The query is lowered because the candidates' texts are.
    const bool wholeRegistry = graphemeCount(query) > featuredOnlyLength;
    return matches(wholeRegistry ? m_merged : m_featured, lowered(query));
}

} // namespace vorlix
