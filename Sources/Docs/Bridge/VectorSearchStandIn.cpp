#include "Docs/Bridge/FrameworkStandIns.h"
#include "Docs/Bridge/PlatformError.h"
#include "Docs/Bridge/PrivateObject.h"
#include "Docs/Bridge/VectorIndexStore.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace vorlix {

namespace {

constexpr const char* kDomain = "VSKErrorDomain";

class StandInClient : public PlatformInstance {
public:
    StandInClient(ClassRef cls, std::shared_ptr<VectorIndexStore> store) : PlatformInstance(std::move(cls)), m_store(std::move(store)) { }
    const VectorIndexStore& store() const { return *m_store; }

    // The identifier of a row as a platform string, made once per client: a listing of a large
    // part of the index then hands out shared strings instead of copying each one.
    ObjectRef identifierObject(std::size_t row) const
    {
        std::lock_guard lock(m_mutex);
        if (m_identifierObjects.empty()) {
            m_identifierObjects.reserve(m_store->count());
            for (std::size_t i = 0; i < m_store->count(); ++i)
                m_identifierObjects.push_back(platformString(m_store->identifierAt(i)));
        }
        return m_identifierObjects[row];
    }

private:
    std::shared_ptr<VectorIndexStore> m_store;
    mutable std::mutex m_mutex;
    mutable std::vector<ObjectRef> m_identifierObjects;
};

// The failure of a call, handed back through its error out-parameter.
struct Reported : std::exception {
    explicit Reported(std::exception_ptr error) : error(std::move(error)) { }
    std::exception_ptr error;
};

[[noreturn]] void report(const std::string& text)
{
    throw Reported(std::make_exception_ptr(PlatformError(kDomain, 1, { { PlatformError::kLocalizedDescriptionKey, text } })));
}

// Runs a method body that may fail; its failure goes to the out-parameter and the answer is nil.
template<typename Body>
Implementation reporting(Body body)
{
    return [body](const ObjectRef& receiver, Invocation& invocation) -> ObjectRef {
        try {
            return body(receiver, invocation);
        } catch (const Reported& failure) {
            if (invocation.error)
                *invocation.error = failure.error;
        } catch (const PlatformError&) {
            if (invocation.error)
                *invocation.error = std::current_exception();
        }
        return nullptr;
    };
}

ObjectRef property(const ObjectRef& object, const std::string& key)
{
    return object ? object->valueForKey(key) : nullptr;
}

std::vector<ObjectRef> elementsOf(const ObjectRef& list)
{
    if (auto array = std::dynamic_pointer_cast<PlatformArray>(list))
        return array->elements();
    return {};
}

std::string stringProperty(const ObjectRef& object, const std::string& key)
{
    const ObjectRef value = property(object, key);
    const auto* text = stringIn(value);
    return text ? *text : std::string();
}

std::vector<VectorIndexStore::EqualsFilter> filtersFrom(const ObjectRef& list)
{
    std::vector<VectorIndexStore::EqualsFilter> filters;
    for (const auto& filter : elementsOf(list)) {
        VectorIndexStore::EqualsFilter equals { stringProperty(property(filter, "attribute"), "name"), {} };
        for (const auto& comparison : elementsOf(property(filter, "disjunctiveFilters"))) {
            auto operation = std::dynamic_pointer_cast<PlatformNumber>(property(comparison, "operator"));
            const long long code = operation ? operation->integerValue() : 0;
            // Only equality is indexed here; full-text matching has no index to run on.
            if (code != 2 && code != 6)
                report("Filter operator " + std::to_string(code) + " is not supported by this index");
            equals.values.push_back(stringProperty(property(comparison, "value"), "stringValue"));
        }
        filters.push_back(std::move(equals));
    }
    return filters;
}

std::vector<std::string> namesFrom(const ObjectRef& list)
{
    std::vector<std::string> names;
    for (const auto& attribute : elementsOf(list))
        names.push_back(stringProperty(attribute, "name"));
    return names;
}

long long integerArgument(const Invocation& invocation, std::size_t index)
{
    auto number = std::dynamic_pointer_cast<PlatformNumber>(invocation.argument(index));
    return number ? number->integerValue() : 0;
}

struct Classes {
    ClassRef attribute;
    ClassRef value;
    ClassRef searchResult;
    ClassRef asset;
};

ObjectRef attributeDictionary(const Classes& classes, const std::vector<std::pair<std::string, std::string>>& attributes)
{
    PlatformDictionary::Entries entries;
    for (const auto& [name, text] : attributes) {
        auto key = std::make_shared<PlatformInstance>(classes.attribute);
        key->setValue("name", platformString(name));
        auto value = std::make_shared<PlatformInstance>(classes.value);
        value->setValue("stringValue", platformString(text));
        entries.emplace_back(std::move(key), std::move(value));
    }
    return makeObject<PlatformDictionary>(std::move(entries));
}

Implementation initialiser(std::vector<std::string> keys, std::size_t stringArgument = SIZE_MAX)
{
    return [keys = std::move(keys), stringArgument](const ObjectRef& receiver, Invocation& invocation) -> ObjectRef {
        auto instance = std::dynamic_pointer_cast<PlatformInstance>(receiver);
        if (!instance)
            return nullptr;
        if (stringArgument != SIZE_MAX && !stringIn(invocation.argument(stringArgument)))
            return nullptr;
        for (std::size_t i = 0; i < keys.size(); ++i)
            instance->setValue(keys[i], invocation.argument(i));
        return receiver;
    };
}

Implementation getter(std::string key)
{
    return [key = std::move(key)](const ObjectRef& receiver, Invocation&) { return property(receiver, key); };
}

ClassRef standInClass(PlatformRuntime& runtime, const std::string& name)
{
    auto cls = std::make_shared<PlatformClass>(name);
    cls->setClassMethod("alloc", allocateStandIn);
    runtime.registerClass(cls);
    return cls;
}

} // namespace

void registerVectorSearchStandIn(PlatformRuntime& runtime)
{
    Classes classes;

    standInClass(runtime, "VSKColumnType")->setInstanceMethod("initWithStringDefaultValue:", initialiser({ "defaultValue" }, 0));

    classes.attribute = standInClass(runtime, "VSKAttribute");
    classes.attribute->setInstanceMethod("initWithName:columnType:", initialiser({ "name", "columnType" }, 0));
    classes.attribute->setInstanceMethod("getName", getter("name"));

    classes.value = standInClass(runtime, "VSKDatabaseValue");
    classes.value->setInstanceMethod("initWithStringValue:", initialiser({ "stringValue" }, 0));
    classes.value->setInstanceMethod("getStringValue", getter("stringValue"));

    standInClass(runtime, "VSKDisjunctiveFilter")->setInstanceMethod("initWithOperator:value:", initialiser({ "operator", "value" }));
    standInClass(runtime, "VSKFilter")
        ->setInstanceMethod("initWithAttribute:disjunctiveFilters:", initialiser({ "attribute", "disjunctiveFilters" }));
    classes.searchResult = standInClass(runtime, "VSKSearchResult");
    classes.asset = standInClass(runtime, "VSKAsset");

    standInClass(runtime, "VSKConfig")
        ->setInstanceMethod("initWithBaseDirectory:includePayload:numberOfProbes:readOnly:error:",
            reporting([](const ObjectRef& receiver, Invocation& invocation) -> ObjectRef {
                auto url = std::dynamic_pointer_cast<PlatformURL>(invocation.argument(0));
                auto instance = std::dynamic_pointer_cast<PlatformInstance>(receiver);
                if (!url || !instance)
                    return nullptr;
                const auto file = url->path() / "index.sql";
                std::error_code ignored;
                if (!std::filesystem::is_regular_file(file, ignored))
                    throw PlatformError::fromFileSystem(ENOENT, file);
                instance->setValue("baseDirectory", invocation.argument(0));
                instance->setValue("readOnly", invocation.argument(3));
                return receiver;
            }));

    auto client = standInClass(runtime, "VSKClient");
    client->setInstanceMethod("initWithConfig:error:", reporting([](const ObjectRef& receiver, Invocation& invocation) -> ObjectRef {
        auto instance = std::dynamic_pointer_cast<PlatformInstance>(receiver);
        auto url = std::dynamic_pointer_cast<PlatformURL>(property(invocation.argument(0), "baseDirectory"));
        if (!instance || !url)
            return nullptr;
        auto readOnly = std::dynamic_pointer_cast<PlatformNumber>(property(invocation.argument(0), "readOnly"));
        auto store = VectorIndexStore::open(url->path() / "index.sql", !readOnly || readOnly->integerValue() != 0);
        return std::make_shared<StandInClient>(instance->platformClass(), std::move(store));
    }));

    client->setInstanceMethod("searchByVector:stringIdentifiers:attributeFilters:selectAttributes:limit:fullScan:includePayload:"
                              "numberOfProbes:batchSize:numConcurrentReaders:error:",
        reporting([classes](const ObjectRef& receiver, Invocation& invocation) -> ObjectRef {
            auto self = std::dynamic_pointer_cast<StandInClient>(receiver);
            auto data = std::dynamic_pointer_cast<PlatformData>(invocation.argument(0));
            if (!self || !data)
                report("searchByVector needs a vector");
            const auto& store = self->store();
            if (data->bytes().size() != store.dimensions() * sizeof(float))
                report("Query vector has " + std::to_string(data->bytes().size()) + " bytes; the index holds vectors of "
                    + std::to_string(store.dimensions() * sizeof(float)));
            std::vector<float> query(store.dimensions());
            std::memcpy(query.data(), data->bytes().data(), data->bytes().size());
            std::optional<std::vector<std::string>> identifiers;
            if (invocation.argument(1)) {
                identifiers.emplace();
                for (const auto& element : elementsOf(invocation.argument(1))) {
                    if (const auto* text = stringIn(element))
                        identifiers->push_back(*text);
                }
            }
            const long long limit = integerArgument(invocation, 4);
            const auto names = namesFrom(invocation.argument(3));
            std::vector<ObjectRef> results;
            for (const auto& hit :
                store.search(query, filtersFrom(invocation.argument(2)), identifiers, limit > 0 ? static_cast<std::size_t>(limit) : 0)) {
                auto result = std::make_shared<PlatformInstance>(classes.searchResult);
                result->setValue("stringIdentifier", platformString(hit.identifier));
                result->setValue("value", platformNumber(hit.score));
                result->setValue("attributes", attributeDictionary(classes, store.attributes(hit.identifier, names)));
                results.push_back(std::move(result));
            }
            return platformList(std::move(results));
        }));

    client->setInstanceMethod("stringIdentifiedAssetsWithIdentifiers:attributeFilters:pagination:includeVectors:selectAttributes:error:",
        reporting([classes](const ObjectRef& receiver, Invocation& invocation) -> ObjectRef {
            auto self = std::dynamic_pointer_cast<StandInClient>(receiver);
            if (!self)
                report("stringIdentifiedAssets needs a client");
            const auto& store = self->store();
            const auto filters = filtersFrom(invocation.argument(1));
            const auto names = namesFrom(invocation.argument(4));
            std::vector<ObjectRef> entries;
            for (const auto& element : elementsOf(invocation.argument(0))) {
                const auto* identifier = stringIn(element);
                if (!identifier || !store.passes(*identifier, filters))
                    continue;
                auto entry = std::make_shared<PlatformInstance>(classes.asset);
                entry->setValue("stringIdentifier", platformString(*identifier));
                entry->setValue("attributes", attributeDictionary(classes, store.attributes(*identifier, names)));
                entries.push_back(std::move(entry));
            }
            return platformList(std::move(entries));
        }));

    client->setInstanceMethod(
        "stringIdentifiersApplyingFilters:error:", reporting([](const ObjectRef& receiver, Invocation& invocation) -> ObjectRef {
            auto self = std::dynamic_pointer_cast<StandInClient>(receiver);
            if (!self)
                report("stringIdentifiersApplyingFilters needs a client");
            const auto rows = self->store().matchingRows(filtersFrom(invocation.argument(0)));
            std::vector<ObjectRef> identifiers;
            identifiers.reserve(rows.size());
            for (const std::size_t row : rows)
                identifiers.push_back(self->identifierObject(row));
            return platformList(std::move(identifiers));
        }));
}

} // namespace vorlix
