/*
 * Builds the vector search framework's objects and runs its queries by class and selector name,
 * turning missing selectors, reported errors and unusable answers into BridgeError. The make()
 * functions go through construct(), the client's lookups through query(), and single strings are
 * read with sendForString(). Objects are built from the inside out: a value goes into a
 * disjunctive filter, that and an attribute into a filter, and a config into the client that takes
 * the filters. Answers are checked for type before they are wrapped, so callers receive either
 * typed results or an exception.
 */
#include "Docs/Bridge/VectorSearch.h"

#include "Docs/Bridge/BridgeError.h"

namespace vorlix {

namespace {

// The steps every constructor shares: framework, class, +alloc, initialiser, call, check.
// `reportedErrorText` is set for the initialisers that have an error out-parameter.
ObjectRef construct(const std::string& className, const std::string& selector, std::vector<ObjectRef> arguments,
    const std::string& failedText, const std::string* reportedErrorText = nullptr)
{
    vectorSearchFramework();
    const auto cls = PrivateObject::requireClass(className);
    ObjectRef instance = PrivateObject::allocateInstance(cls, className);
    auto init = PrivateObject::instanceMethodImplementation(instance, selector);
    if (!init)
        throw BridgeError(BridgeErrorCode::selectorUnavailable, "Missing -" + selector + " on " + className);
    // Without reportedErrorText the callee gets no place to report to, so `reported` stays empty
    // and the last check below cannot dereference a null text.
    std::exception_ptr reported;
    Invocation invocation { std::move(arguments), reportedErrorText ? &reported : nullptr };
    ObjectRef result = (*init)(instance, invocation);
    // Checked first, so a nil result throws failedText even when an error was reported, and
    // carries that error along. reportedErrorText is for an object that came back together with an
    // error.
    if (!result)
        throw BridgeError(BridgeErrorCode::operationFailed, failedText, reported);
    // A reported error wins over a returned object.
    if (reported)
        throw BridgeError(BridgeErrorCode::operationFailed, *reportedErrorText, reported);
    return result;
}

// Booleans are passed as the platform numbers 1 and 0.
ObjectRef flag(bool value)
{
    return platformNumber(value ? 1 : 0);
}
// The value passes through a double, which is exact up to 2^53: 9007199254740993 would arrive as
// 9007199254740992.
ObjectRef number(long long value)
{
    return platformNumber(static_cast<double>(value));
}

// A platform list of the wrappers' objects, or nil for an empty list.
template<typename Wrapper>
ObjectRef listOrNil(const std::vector<Wrapper>& wrappers)
{
    // Nil stands for a filter or selection that was not given, so callers need not treat an empty
    // vector specially.
    if (wrappers.empty())
        return nullptr;
    std::vector<ObjectRef> bases;
    for (const auto& wrapper : wrappers)
        bases.push_back(wrapper.base());
    return platformList(std::move(bases));
}

// Unlike listOrNil(), this keeps an empty vector as an empty list, so being given no strings stays
// distinct from an argument left out as nil.
ObjectRef stringList(const std::vector<std::string>& strings)
{
    std::vector<ObjectRef> elements;
    for (const auto& text : strings)
        elements.push_back(platformString(text));
    return platformList(std::move(elements));
}

// The elements when `answer` is a list of objects.
std::optional<std::vector<ObjectRef>> objectsIn(const ObjectRef& answer)
{
    // The cast gives null both for a nil answer and for an object of another type. An empty list
    // is a valid answer and gives an empty vector.
    auto list = std::dynamic_pointer_cast<PlatformArray>(answer);
    if (!list)
        return std::nullopt;
    // One nil element rejects the whole list, so the wrappers built from the result each hold an
    // object.
    for (const auto& element : list->elements()) {
        if (!element)
            return std::nullopt;
    }
    return list->elements();
}

// Calls a query method with an error out-parameter; a reported error wins over any result.
ObjectRef query(const ObjectRef& client, const std::string& selector, const std::string& missingText, std::vector<ObjectRef> arguments,
    const std::string& failedText)
{
    auto implementation = PrivateObject::instanceMethodImplementation(client, selector);
    if (!implementation)
        throw BridgeError(BridgeErrorCode::selectorUnavailable, missingText);
    // The error slot is passed beside the arguments, so the argument list has no entry for the
    // selector's last part, error:.
    std::exception_ptr reported;
    Invocation invocation { std::move(arguments), &reported };
    ObjectRef answer = (*implementation)(client, invocation);
    if (reported)
        throw BridgeError(BridgeErrorCode::searchFailed, failedText, reported);
    // Nil without a reported error is returned as it is; the callers' type checks then turn it
    // into invalidResponse.
    return answer;
}

// The string a key or value answers to `selector` with, when it does.
std::optional<std::string> sendForString(const ObjectRef& object, const std::string& selector)
{
    // A missing selector is no error here. It gives the same empty result as an answer that is not
    // a string, and the caller decides what that means.
    auto implementation = PrivateObject::instanceMethodImplementation(object, selector);
    if (!implementation)
        return std::nullopt;
    Invocation invocation;
    const ObjectRef answer = (*implementation)(object, invocation);
    if (const auto* text = stringIn(answer))
        return *text;
    return std::nullopt;
}

} // namespace

// Maps known numbers one by one instead of casting, so a number without an enumerator cannot
// become an operator: 6 gives exactStringMatch, 3 gives nothing.
std::optional<VSKFilterOperator> vskFilterOperatorFromRawValue(long long value)
{
    switch (value) {
    case 2: return VSKFilterOperator::equals;
    case 6: return VSKFilterOperator::exactStringMatch;
    case 9: return VSKFilterOperator::fullTextMatch;
    default: return std::nullopt;
    }
}

ObjectRef makeStringColumnType(const std::string& defaultValue)
{
    return construct("VSKColumnType", "initWithStringDefaultValue:", { platformString(defaultValue) }, "Failed to create VSKColumnType");
}

VSKConfigObject VSKConfigObject::make(const std::filesystem::path& baseDirectory, long long numberOfProbes, bool readOnly)
{
    const std::string place = baseDirectory.string();
    const std::string reported = "VSKConfig initialization reported an error for " + place;
    // The arguments follow the selector's parts in order, so a change to one needs the same change
    // in the other. The payload flag is fixed to false, and error: is served by construct()
    // because `reported` is given.
    return VSKConfigObject(construct("VSKConfig", "initWithBaseDirectory:includePayload:numberOfProbes:readOnly:error:",
        { makeObject<PlatformURL>(baseDirectory), flag(false), number(numberOfProbes), flag(readOnly) },
        "Failed to create VSKConfig for " + place, &reported));
}

VSKClientObject VSKClientObject::make(const VSKConfigObject& config)
{
    const std::string reported = "VSKClient initialization reported an error";
    // construct() takes the address of this text, so it is a named local that outlives the call.
    return VSKClientObject(construct("VSKClient", "initWithConfig:error:", { config.base() }, "Failed to create VSKClient", &reported));
}

VSKAttributeObject VSKAttributeObject::make(const std::string& name)
{
    // Built first, so a failure here throws the column type's own message and no attribute is
    // allocated.
    ObjectRef columnType = makeStringColumnType("");
    return VSKAttributeObject(construct("VSKAttribute", "initWithName:columnType:", { platformString(name), std::move(columnType) },
        "Failed to create VSKAttribute " + name));
}

std::optional<std::string> VSKAttributeObject::name() const
{
    return sendForString(base(), "getName");
}

VSKDatabaseValueObject VSKDatabaseValueObject::make(const std::string& stringValue)
{
    return VSKDatabaseValueObject(
        construct("VSKDatabaseValue", "initWithStringValue:", { platformString(stringValue) }, "Failed to create VSKDatabaseValue"));
}

// The operator is sent as the enumerator's underlying number, so the enumerators' values are part
// of the interface with the framework and must not be renumbered.
VSKDisjunctiveFilterObject VSKDisjunctiveFilterObject::make(VSKFilterOperator filterOperator, const VSKDatabaseValueObject& value)
{
    return VSKDisjunctiveFilterObject(construct("VSKDisjunctiveFilter",
        "initWithOperator:value:", { number(static_cast<int>(filterOperator)), value.base() }, "Failed to create VSKDisjunctiveFilter"));
}

VSKFilterObject VSKFilterObject::make(
    const VSKAttributeObject& attribute, const std::vector<VSKDisjunctiveFilterObject>& disjunctiveFilters)
{
    // An empty vector is sent as an empty list here, not as nil as listOrNil() would do.
    std::vector<ObjectRef> comparisons;
    for (const auto& filter : disjunctiveFilters)
        comparisons.push_back(filter.base());
    return VSKFilterObject(construct("VSKFilter",
        "initWithAttribute:disjunctiveFilters:", { attribute.base(), platformList(std::move(comparisons)) }, "Failed to create VSKFilter"));
}

// Keys and values are objects, each asked for its string. A missing or differently typed
// dictionary gives an empty map.
std::map<std::string, std::string> VSKAssetObject::attributes() const
{
    std::map<std::string, std::string> map;
    auto dictionary = std::dynamic_pointer_cast<PlatformDictionary>(value("attributes"));
    if (!dictionary)
        return map;
    for (const auto& [key, entry] : dictionary->entries()) {
        auto text = sendForString(entry, "getStringValue");
        // A value that gives no string is skipped, without failing the other entries.
        if (!text)
            continue;
        // Assignment overwrites, so of two keys with the same name the later entry stays.
        map[sendForString(key, "getName").value_or("")] = std::move(*text);
    }
    return map;
}

// Throws when there is no number, so an unreadable score cannot be mistaken for a real score of 0.
double VSKSearchResultObject::score() const
{
    if (auto number = doubleValue("value"))
        return *number;
    throw BridgeError(BridgeErrorCode::invalidScore, "Search result score could not be read as a numeric value");
}

std::vector<VSKSearchResultObject> VSKClientObject::search(const Data& vector,
    const std::optional<std::vector<std::string>>& stringIdentifiers, const std::vector<VSKFilterObject>& attributeFilters,
    const std::vector<VSKAttributeObject>& selectAttributes, std::int32_t limit, bool fullScan, long long numberOfProbes,
    long long batchSize, long long numConcurrentReaders) const
{
    // The eleven selector parts match ten arguments plus the error slot. Absent stringIdentifiers
    // become nil while an empty list stays a list; empty filters and selections both become nil.
    // The payload flag is fixed to false.
    const ObjectRef answer = query(base(),
        "searchByVector:stringIdentifiers:attributeFilters:selectAttributes:limit:fullScan:includePayload:numberOfProbes:batchSize:"
        "numConcurrentReaders:error:",
        "Missing search selector on VSKClient",
        { makeObject<PlatformData>(vector), stringIdentifiers ? stringList(*stringIdentifiers) : nullptr, listOrNil(attributeFilters),
            listOrNil(selectAttributes), number(limit), flag(fullScan), flag(false), number(numberOfProbes), number(batchSize),
            number(numConcurrentReaders) },
        "Vector search failed");
    auto elements = objectsIn(answer);
    if (!elements)
        throw BridgeError(BridgeErrorCode::invalidResponse, "Vector search returned an unexpected response");
    // The iterator pair builds one wrapper per element, in the order of the answer.
    return { elements->begin(), elements->end() };
}

std::vector<VSKAssetObject> VSKClientObject::stringIdentifiedAssets(const std::vector<std::string>& identifiers,
    const std::vector<VSKFilterObject>& attributeFilters, bool includeVectors,
    const std::vector<VSKAttributeObject>& selectAttributes) const
{
    // The nil in third place is the pagination argument. As in search(), empty filters and
    // selections are sent as nil, but identifiers are sent as a list even when empty.
    const ObjectRef answer
        = query(base(), "stringIdentifiedAssetsWithIdentifiers:attributeFilters:pagination:includeVectors:selectAttributes:error:",
            "Missing stringIdentifiedAssets selector on VSKClient",
            { stringList(identifiers), listOrNil(attributeFilters), nullptr, flag(includeVectors), listOrNil(selectAttributes) },
            "Asset lookup failed");
    auto elements = objectsIn(answer);
    if (!elements)
        throw BridgeError(BridgeErrorCode::invalidResponse, "Asset lookup returned an unexpected response");
    return { elements->begin(), elements->end() };
}

VSKAssetObject VSKClientObject::stringIdentifiedAsset(const std::string& identifier, const std::vector<VSKFilterObject>& attributeFilters,
    bool includeVectors, const std::vector<VSKAttributeObject>& selectAttributes) const
{
    // Uses the batch lookup with a list of one, so its errors pass through unchanged.
    auto entries = stringIdentifiedAssets({ identifier }, attributeFilters, includeVectors, selectAttributes);
    // The batch lookup accepts an empty answer, but a caller asking for one entry needs it, so
    // this becomes assetNotFound. If several come back, the first is returned.
    if (entries.empty())
        throw BridgeError(BridgeErrorCode::assetNotFound, "No documentation entry was found for " + identifier);
    return entries.front();
}

std::vector<std::string> VSKClientObject::stringIdentifiers(const std::vector<VSKFilterObject>& applyingFilters) const
{
    const ObjectRef answer
        = query(base(), "stringIdentifiersApplyingFilters:error:", "Missing stringIdentifiersApplyingFilters selector on VSKClient",
            { listOrNil(applyingFilters) }, "Identifier lookup failed");
    // The elements are checked in the loop below instead of by objectsIn(), because they must be
    // strings and not just objects.
    auto list = std::dynamic_pointer_cast<PlatformArray>(answer);
    if (!list)
        throw BridgeError(BridgeErrorCode::invalidResponse, "Identifier lookup returned an unexpected response");
    std::vector<std::string> identifiers;
    identifiers.reserve(list->elements().size());
    for (const auto& element : list->elements()) {
        const auto* text = stringIn(element);
        // One element that is not a string fails the whole lookup, so the caller does not get a
        // list that is silently too short.
        if (!text)
            throw BridgeError(BridgeErrorCode::invalidResponse, "Identifier lookup returned an unexpected response");
        identifiers.push_back(*text);
    }
    return identifiers;
}

} // namespace vorlix
