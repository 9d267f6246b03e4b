#pragma once

#include "Base/Async/Task.h"
#include "Docs/Client/DocumentationRecords.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class VectorSearchClient;

// Searches the system's developer documentation by meaning and reads its pages. The index is
// found and opened by the first call and kept for the client's life; a failed attempt keeps
// nothing, so the next call looks again. Every search embeds its query anew. Used by one task
// at a time.
class DocumentationClient {
public:
    DocumentationClient();

    // The pages a vector search finds for the query, in the index's order and with its scores.
    // Empty lists of frameworks or kinds restrict nothing; a limit below 1 finds nothing, but
    // only after the index is opened and the query embedded. Failures of the bridge and the
    // index pass through unchanged.
    Task<std::vector<SearchResult>> search(std::string query, std::vector<std::string> frameworks, std::vector<DocumentationKind> kinds,
        int limit, bool omitContent, std::stop_token stop = {});

    // The page with that identifier, its sections' text appended.
    Task<DocumentationEntry> read(std::string identifier, std::stop_token stop = {});

private:
    // Shared with the calls in flight, so that one finishing after the client went still has
    // somewhere to keep the connection.
    struct Cache {
        std::shared_ptr<const VectorSearchClient> searchClient;
    };
    std::shared_ptr<Cache> m_cache;
};

} // namespace vorlix
