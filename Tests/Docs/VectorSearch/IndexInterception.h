#pragma once

#include "Support/DocumentationIndexFixture.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vorlix::test {

inline const std::string kSearchSelector = "searchByVector:stringIdentifiers:attributeFilters:selectAttributes:limit:fullScan:"
                                           "includePayload:numberOfProbes:batchSize:numConcurrentReaders:error:";
inline const std::string kAssetsSelector
    = "stringIdentifiedAssetsWithIdentifiers:attributeFilters:pagination:includeVectors:selectAttributes:error:";
inline const std::string kIdentifiersSelector = "stringIdentifiersApplyingFilters:error:";

// A class of the loaded stand-in frameworks.
inline ClassRef indexClass(const std::string& name)
{
    mediaAnalysisFramework();
    vectorSearchFramework();
    return PlatformRuntime::shared().classNamed(name);
}

using Around = std::function<ObjectRef(const Implementation& original, const ObjectRef& receiver, Invocation& invocation)>;

// Puts `around` in front of a method of the stand-in index client; it runs on the actor.
inline void intercept(const std::string& selector, Around around)
{
    const auto cls = indexClass("VSKClient");
    const auto original = *cls->instanceMethod(selector);
    cls->setInstanceMethod(
        selector, [original, around](const ObjectRef& receiver, Invocation& invocation) { return around(original, receiver, invocation); });
}

// The returned records of a lookup or search, each with its attributes as a map.
inline std::vector<ObjectRef> elements(const ObjectRef& list)
{
    auto array = std::dynamic_pointer_cast<PlatformArray>(list);
    return array ? array->elements() : std::vector<ObjectRef> {};
}

inline std::string propertyText(const ObjectRef& object, const std::string& key)
{
    const auto* text = object ? stringIn(object->valueForKey(key)) : nullptr;
    return text ? *text : std::string();
}

// Rewrites the attributes of a returned record.
inline void editAttributes(const ObjectRef& record, const std::function<void(std::map<std::string, std::string>&)>& edit)
{
    auto instance = std::dynamic_pointer_cast<PlatformInstance>(record);
    std::map<std::string, std::string> attributes;
    if (auto dictionary = std::dynamic_pointer_cast<PlatformDictionary>(instance->valueForKey("attributes")))
        for (const auto& [key, value] : dictionary->entries())
            attributes[propertyText(key, "name")] = propertyText(value, "stringValue");
    edit(attributes);
    PlatformDictionary::Entries entries;
    for (const auto& [name, text] : attributes) {
        auto key = std::make_shared<PlatformInstance>(indexClass("VSKAttribute"));
        key->setValue("name", platformString(name));
        auto value = std::make_shared<PlatformInstance>(indexClass("VSKDatabaseValue"));
        value->setValue("stringValue", platformString(text));
        entries.emplace_back(std::move(key), std::move(value));
    }
    instance->setValue("attributes", makeObject<PlatformDictionary>(std::move(entries)));
}

// The filters of a search or listing as (attribute, values), in order.
inline std::vector<std::pair<std::string, std::vector<std::string>>> filtersIn(const ObjectRef& list)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    for (const auto& filter : elements(list)) {
        std::vector<std::string> values;
        for (const auto& alternative : elements(filter->valueForKey("disjunctiveFilters")))
            values.push_back(propertyText(alternative->valueForKey("value"), "stringValue"));
        filters.emplace_back(propertyText(filter->valueForKey("attribute"), "name"), std::move(values));
    }
    return filters;
}

} // namespace vorlix::test
