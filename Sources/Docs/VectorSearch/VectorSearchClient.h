#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Docs/Bridge/PlatformError.h"
#include "Docs/Bridge/VectorSearch.h"
#include "Docs/VectorSearch/VectorSearchHit.h"

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {

// One open connection to the documentation index. Searches answer documentation hits with
// their missing attributes filled in and, unless content is left out, a page's sections
// folded into its content; a read fetches one page with its sections. Every call into the
// index runs on PrivateObjectActor; nothing found by one call is kept for the next, so one
// client may serve concurrent calls.
class VectorSearchClient {
public:
    // The error of a section record that the index lists but cannot hand out.
    static constexpr const char* kErrorDomain = "VAVudeSupport.VectorSearchClient";
    static constexpr long kMissingEntryCode = 2;
    static PlatformError missingEntryError(const std::string& identifier);

    // Opens the index folder ("documentation-db"); the bridge's errors pass through.
    static Task<std::shared_ptr<const VectorSearchClient>> open(
        std::filesystem::path indexDirectory, bool readOnly, std::stop_token stop = {});

    // `embedding` is the query as 32-bit floats; empty lists of frameworks or types restrict
    // nothing. Hits keep the index's order and scores. A limit below 1 touches nothing.
    Task<std::vector<VectorSearchHit>> search(Data embedding, std::vector<std::string> frameworks, std::vector<std::string> types,
        int limit, bool omitContent, std::stop_token stop = {}) const;

    // The record with that identifier, score NaN, its sections' content appended.
    Task<VectorSearchHit> read(std::string identifier, std::stop_token stop = {}) const;

    // A document's identifier and its section identifiers, in the index's order; only
    // documents with a section appear.
    using SectionMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

private:
    explicit VectorSearchClient(VSKClientObject client) : m_client(std::move(client)) { }

    VSKClientObject m_client;
};

} // namespace vorlix
