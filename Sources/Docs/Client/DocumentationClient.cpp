#include "Docs/Client/DocumentationClient.h"

#include "Base/Core/Error.h"
#include "Docs/Bridge/DocumentationAssetLocator.h"
#include "Docs/Bridge/PrivateObjectActor.h"
#include "Docs/Bridge/TextEmbedding.h"
#include "Docs/VectorSearch/VectorSearchClient.h"

#include <tuple>

namespace vorlix {

namespace {

template<typename Cache>
Task<std::shared_ptr<const VectorSearchClient>> searchClient(std::shared_ptr<Cache> cache, std::stop_token stop)
{
    // A copy: the house Task moves from a co_returned lvalue that is not a local.
    if (auto cached = cache->searchClient)
        co_return cached;
    const auto folder = DocumentationAssetLocator().locateIndexDirectory();
    auto opened = co_await VectorSearchClient::open(folder, true, stop);
    cache->searchClient = opened;
    co_return opened;
}

// The query as 32-bit floats, from a service object, request and input of its own.
Task<Data> embedding(std::string query, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    auto make = [query] {
        return std::tuple { MADServiceObject::make(), MADTextEmbeddingRequestObject::make(), MADTextInputObject::make(query) };
    };
    auto [service, request, input] = co_await PrivateObjectActor::shared().run(std::move(make));
    std::vector<MADTextEmbeddingRequestObject> requests { request };
    std::vector<MADTextInputObject> inputs { input };
    co_await service.performRequests(std::move(requests), std::move(inputs), stop);
    if (stop.stop_requested())
        throw CancelledError();
    auto read = [request = request] { return request.embeddingVector(); };
    co_return co_await PrivateObjectActor::shared().run(std::move(read));
}

template<typename Cache>
Task<std::vector<SearchResult>> searchDocumentation(std::shared_ptr<Cache> cache, std::string query, std::vector<std::string> frameworks,
    std::vector<DocumentationKind> kinds, int limit, bool omitContent, std::stop_token stop)
{
    const auto index = co_await searchClient(cache, stop);
    auto vector = co_await embedding(std::move(query), stop);
    std::vector<std::string> types;
    for (const auto kind : kinds)
        types.emplace_back(rawValue(kind));
    const auto hits = co_await index->search(std::move(vector), std::move(frameworks), std::move(types), limit, omitContent, stop);
    std::vector<SearchResult> results;
    for (const auto& hit : hits)
        results.push_back({ hit.score, DocumentationEntry::from(hit) });
    co_return results;
}

template<typename Cache>
Task<DocumentationEntry> readDocumentation(std::shared_ptr<Cache> cache, std::string identifier, std::stop_token stop)
{
    const auto index = co_await searchClient(cache, stop);
    const auto hit = co_await index->read(std::move(identifier), stop);
    co_return DocumentationEntry::from(hit);
}

} // namespace

DocumentationClient::DocumentationClient() : m_cache(std::make_shared<Cache>())
{ }

Task<std::vector<SearchResult>> DocumentationClient::search(std::string query, std::vector<std::string> frameworks,
    std::vector<DocumentationKind> kinds, int limit, bool omitContent, std::stop_token stop)
{
    return searchDocumentation(m_cache, std::move(query), std::move(frameworks), std::move(kinds), limit, omitContent, std::move(stop));
}

Task<DocumentationEntry> DocumentationClient::read(std::string identifier, std::stop_token stop)
{
    return readDocumentation(m_cache, std::move(identifier), std::move(stop));
}

} // namespace vorlix
