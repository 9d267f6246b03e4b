#include "Docs/VectorSearch/VectorSearchClient.h"

#include "Base/Core/Error.h"
#include "Base/Text/Text.h"
#include "Docs/Bridge/PrivateObjectActor.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vorlix {

namespace {

constexpr long long kNumberOfProbes = 8;
constexpr long long kBatchSize = 64;
constexpr long long kConcurrentReaders = 2;
constexpr const char* kSectionKind = "topic";
constexpr const char* kContentSeparator = "\n\n";

using Attributes = std::vector<VSKAttributeObject>;
using SectionMap = VectorSearchClient::SectionMap;

// One call into the index on the actor; a stop is honoured before it starts.
template<typename Fn>
Task<std::invoke_result_t<Fn&>> onActor(Fn fn, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    co_return co_await PrivateObjectActor::shared().run(std::move(fn));
}

std::vector<std::string> uniqued(const std::vector<std::string>& values)
{
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    for (const auto& value : values)
        if (seen.insert(value).second)
            kept.push_back(value);
    return kept;
}

// The values of a filter: trimmed, blank ones dropped, order and repeats kept.
std::vector<std::string> filterValues(const std::vector<std::string>& values)
{
    std::vector<std::string> kept;
    for (const auto& value : values)
        if (auto text = trimmed(value); !text.empty())
            kept.push_back(std::move(text));
    return kept;
}

// On the actor, the steps of one hop: the attributes to select, and zero or one filter that
// matches the attribute equal to any of the values (none at all without values).
Attributes makeAttributes(const std::vector<std::string>& names)
{
    Attributes attributes;
    for (const auto& name : names)
        attributes.push_back(VSKAttributeObject::make(name));
    return attributes;
}

void appendFilter(std::vector<VSKFilterObject>& filters, const std::string& attribute, const std::vector<std::string>& values)
{
    if (values.empty())
        return;
    const auto name = VSKAttributeObject::make(attribute);
    std::vector<VSKDisjunctiveFilterObject> alternatives;
    for (const auto& value : values)
        alternatives.push_back(VSKDisjunctiveFilterObject::make(VSKFilterOperator::equals, VSKDatabaseValueObject::make(value)));
    filters.push_back(VSKFilterObject::make(name, alternatives));
}

VectorSearchHit hitOf(const VSKAssetObject& asset, double score)
{
    return { asset.identifier().value_or(""), score, asset.attributes() };
}

// Fills the attributes a search left missing or empty from one lookup of those hits; a
// value the hit already has wins. `names` are the selected attributes' names as they read.
Task<std::vector<VectorSearchHit>> completeAttributes(
    VSKClientObject client, std::vector<VectorSearchHit> hits, Attributes attributes, std::vector<std::string> names, std::stop_token stop)
{
    std::vector<std::string> incomplete;
    for (const auto& hit : hits) {
        const bool needed = hit.attributes.empty() || std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            const auto found = hit.attributes.find(name);
            return found == hit.attributes.end() || found->second.empty();
        });
        if (needed)
            incomplete.push_back(hit.identifier);
    }
    incomplete = uniqued(incomplete);
    if (incomplete.empty())
        co_return hits;
    auto lookUp = [client, incomplete, attributes] {
        std::vector<VectorSearchHit> found;
        for (const auto& asset : client.stringIdentifiedAssets(incomplete, {}, false, attributes))
            found.push_back(hitOf(asset, 0));
        return found;
    };
    const auto records = co_await onActor(std::move(lookUp), stop);
    std::unordered_map<std::string, std::map<std::string, std::string>> gathered;
    for (const auto& record : records) {
        auto& into = gathered[record.identifier];
        for (const auto& [name, value] : record.attributes)
            if (auto& slot = into[name]; slot.empty())
                slot = value;
    }
    for (auto& hit : hits) {
        const auto record = gathered.find(hit.identifier);
        if (record == gathered.end())
            continue;
        auto merged = record->second;
        for (const auto& [name, value] : hit.attributes)
            if (!value.empty() || !merged.contains(name))
                merged[name] = value;
        hit.attributes = std::move(merged);
    }
    co_return hits;
}

// The sections of the documents among the identifiers, from one listing of every topic record.
Task<SectionMap> sectionMap(VSKClientObject client, std::vector<std::string> identifiers, std::stop_token stop)
{
    std::vector<std::string> documents;
    for (const auto& identifier : identifiers)
        if (identifier.find('#') == std::string::npos)
            documents.push_back(identifier);
    documents = uniqued(documents);
    if (documents.empty())
        co_return SectionMap {};
    auto listTopics = [client] {
        std::vector<VSKFilterObject> filters;
        appendFilter(filters, "type", { kSectionKind });
        return client.stringIdentifiers(filters);
    };
    const auto topics = co_await onActor(std::move(listTopics), stop);
    // A document's sections start with its identifier and "#"; as a document's identifier has
    // no "#", that is exactly the part of a topic's identifier before its first "#". The listing
    // covers the whole index, so only the topics of these documents are copied or deduplicated.
    std::unordered_map<std::string_view, std::vector<std::string>> sections;
    for (const auto& document : documents)
        sections.emplace(document, std::vector<std::string> {});
    for (const auto& topic : topics) {
        const auto mark = topic.find('#');
        if (mark == std::string::npos)
            continue;
        if (auto found = sections.find(std::string_view(topic).substr(0, mark)); found != sections.end())
            found->second.push_back(topic);
    }
    SectionMap map;
    for (const auto& document : documents)
        if (auto list = uniqued(sections[document]); !list.empty())
            map.emplace_back(document, std::move(list));
    co_return map;
}

std::vector<std::string> allSections(const SectionMap& map)
{
    std::vector<std::string> all;
    for (const auto& [document, sections] : map)
        all.insert(all.end(), sections.begin(), sections.end());
    return uniqued(all);
}

// Every identifier's record, in request order; one that is missing fails the whole fetch.
Task<std::vector<VectorSearchHit>> entries(
    VSKClientObject client, std::vector<std::string> identifiers, Attributes attributes, std::stop_token stop)
{
    if (identifiers.empty())
        co_return std::vector<VectorSearchHit> {};
    identifiers = uniqued(identifiers);
    auto fetch = [client, identifiers, attributes] {
        std::vector<VectorSearchHit> found;
        for (const auto& asset : client.stringIdentifiedAssets(identifiers, {}, false, attributes))
            found.push_back(hitOf(asset, std::numeric_limits<double>::quiet_NaN()));
        return found;
    };
    const auto records = co_await onActor(std::move(fetch), stop);
    std::unordered_map<std::string, VectorSearchHit> byIdentifier;
    for (const auto& record : records)
        byIdentifier.insert_or_assign(record.identifier, record);
    std::vector<VectorSearchHit> ordered;
    for (const auto& identifier : identifiers) {
        const auto found = byIdentifier.find(identifier);
        if (found == byIdentifier.end())
            throw VectorSearchClient::missingEntryError(identifier);
        ordered.push_back(found->second);
    }
    co_return ordered;
}

// Each document's content followed by its sections' non-empty contents, blank-line separated.
Task<std::vector<VectorSearchHit>> mergeSectionContent(
    VSKClientObject client, std::vector<VectorSearchHit> hits, SectionMap map, Attributes attributes, std::stop_token stop)
{
    const auto identifiers = allSections(map);
    if (identifiers.empty())
        co_return hits;
    std::unordered_map<std::string, std::string> contents;
    const auto fetched = co_await entries(client, identifiers, attributes, stop);
    for (const auto& section : fetched)
        if (auto content = section.content())
            contents.emplace(section.identifier, std::move(*content));
    const std::map<std::string, std::vector<std::string>> sectionsOf(map.begin(), map.end());
    for (auto& hit : hits) {
        const auto listed = sectionsOf.find(hit.identifier);
        if (listed == sectionsOf.end())
            continue;
        std::vector<std::string> parts;
        if (auto own = hit.content(); own && !own->empty())
            parts.push_back(*own);
        bool anySection = false;
        for (const auto& section : listed->second)
            if (auto content = contents.find(section); content != contents.end() && !content->second.empty()) {
                parts.push_back(content->second);
                anySection = true;
            }
        if (!anySection)
            continue;
        std::string joined;
        for (const auto& part : parts)
            joined += (joined.empty() ? "" : kContentSeparator) + part;
        hit.attributes["content"] = std::move(joined);
    }
    co_return hits;
}

std::vector<VectorSearchHit> removingSections(std::vector<VectorSearchHit> hits, const SectionMap& map)
{
    const auto sections = allSections(map);
    if (sections.empty())
        return hits;
    const std::unordered_set<std::string> dropped(sections.begin(), sections.end());
    std::erase_if(hits, [&](const VectorSearchHit& hit) { return dropped.contains(hit.identifier); });
    return hits;
}

std::vector<std::string> identifiersOf(const std::vector<VectorSearchHit>& hits)
{
    std::vector<std::string> identifiers;
    for (const auto& hit : hits)
        identifiers.push_back(hit.identifier);
    return identifiers;
}

const std::vector<std::string> kSearchAttributes { "framework", "type", "title" };
const std::vector<std::string> kAllAttributes { "framework", "type", "title", "content" };

// What the search's one hop hands back: the hits as found, the attributes it selected and
// their names.
struct Found {
    std::vector<VectorSearchHit> hits;
    Attributes attributes;
    std::vector<std::string> names;
};

Task<std::vector<VectorSearchHit>> searchIndex(VSKClientObject client, Data embedding, std::vector<std::string> frameworks,
    std::vector<std::string> types, int limit, bool omitContent, std::stop_token stop)
{
    if (limit < 1)
        co_return std::vector<VectorSearchHit> {};
    // The framework filter comes first, then the type filter, each only when it has values.
    auto find = [client, embedding, frameworks = filterValues(frameworks), types = filterValues(types),
                    names = omitContent ? kSearchAttributes : kAllAttributes, limit] {
        std::vector<VSKFilterObject> filters;
        appendFilter(filters, "framework", frameworks);
        appendFilter(filters, "type", types);
        Found found { {}, makeAttributes(names), {} };
        for (const auto& attribute : found.attributes)
            found.names.push_back(attribute.name().value_or(""));
        for (const auto& result :
            client.search(embedding, std::nullopt, filters, found.attributes, limit, true, kNumberOfProbes, kBatchSize, kConcurrentReaders))
            found.hits.push_back(hitOf(result, result.score()));
        return found;
    };
    auto found = co_await onActor(std::move(find), stop);
    auto hits = co_await completeAttributes(client, std::move(found.hits), found.attributes, std::move(found.names), stop);
    auto identifiers = identifiersOf(hits);
    const auto sections = co_await sectionMap(client, std::move(identifiers), stop);
    if (!omitContent)
        hits = co_await mergeSectionContent(client, std::move(hits), sections, found.attributes, stop);
    co_return removingSections(std::move(hits), sections);
}

Task<VectorSearchHit> readIndex(VSKClientObject client, std::string identifier, std::stop_token stop)
{
    auto lookUp = [client, identifier] {
        auto attributes = makeAttributes(kAllAttributes);
        auto hit = hitOf(client.stringIdentifiedAsset(identifier, {}, false, attributes), std::numeric_limits<double>::quiet_NaN());
        return std::pair { std::move(hit), std::move(attributes) };
    };
    auto [hit, attributes] = co_await onActor(std::move(lookUp), stop);
    std::vector<std::string> requested { identifier };
    const auto sections = co_await sectionMap(client, std::move(requested), stop);
    if (sections.empty())
        co_return hit;
    std::vector<VectorSearchHit> single { std::move(hit) };
    auto merged = co_await mergeSectionContent(client, std::move(single), sections, attributes, stop);
    co_return std::move(merged.front());
}

} // namespace

PlatformError VectorSearchClient::missingEntryError(const std::string& identifier)
{
    return PlatformError(kErrorDomain, kMissingEntryCode,
        { { PlatformError::kLocalizedDescriptionKey, "No documentation entry was found for " + identifier } });
}

Task<std::shared_ptr<const VectorSearchClient>> VectorSearchClient::open(
    std::filesystem::path indexDirectory, bool readOnly, std::stop_token stop)
{
    auto connect
        = [indexDirectory, readOnly] { return VSKClientObject::make(VSKConfigObject::make(indexDirectory, kNumberOfProbes, readOnly)); };
    auto client = co_await onActor(std::move(connect), stop);
    co_return std::shared_ptr<const VectorSearchClient>(new VectorSearchClient(std::move(client)));
}

Task<std::vector<VectorSearchHit>> VectorSearchClient::search(Data embedding, std::vector<std::string> frameworks,
    std::vector<std::string> types, int limit, bool omitContent, std::stop_token stop) const
{
    // The connection is copied before anything suspends: the work may outlive this object.
    return searchIndex(m_client, std::move(embedding), std::move(frameworks), std::move(types), limit, omitContent, std::move(stop));
}

Task<VectorSearchHit> VectorSearchClient::read(std::string identifier, std::stop_token stop) const
{
    return readIndex(m_client, std::move(identifier), std::move(stop));
}

} // namespace vorlix
