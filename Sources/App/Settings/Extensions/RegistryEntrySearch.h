#pragma once

#include "Service/MCP/MCPRegistryEntry.h"

#include <QCollatorSortKey>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// The rows of the registry browser for a search text: the featured servers (with the registry's
// icon where it has one) for a blank search, featured matches alone for one or two characters,
// and from three characters every entry, featured matches first in featured order, then the
// others by name. What a keystroke needs is prepared once per registry delivery.
class RegistryEntrySearch {
public:
    RegistryEntrySearch();
    // Candidates point into the entry lists.
    RegistryEntrySearch(const RegistryEntrySearch&) = delete;
    RegistryEntrySearch& operator=(const RegistryEntrySearch&) = delete;

    // Replaces the registry's entries (each registry name once).
    void setRegistryEntries(const std::vector<MCPRegistryEntry>& registryEntries);

    const std::vector<MCPRegistryEntry>& featuredEntries() const { return m_featuredEntries; }
    std::vector<MCPRegistryEntry> filteredEntries(std::string_view searchText) const;

    // A trimmed query of more characters than this searches the whole registry.
    static constexpr std::size_t featuredOnlyLength = 2;

private:
    struct Candidate {
        const MCPRegistryEntry* entry = nullptr;
        std::optional<std::size_t> rank;
        std::string displayName;
        std::string registryName;
        std::string description;
        QCollatorSortKey sortKey;
    };
    Candidate candidate(const MCPRegistryEntry& entry) const;
    std::vector<MCPRegistryEntry> matches(const std::vector<Candidate>& source, const std::string& query) const;

    std::vector<MCPRegistryEntry> m_featuredEntries;
    std::vector<MCPRegistryEntry> m_mergedEntries;
    std::vector<Candidate> m_featured;
    std::vector<Candidate> m_merged;
};

} // namespace vorlix
