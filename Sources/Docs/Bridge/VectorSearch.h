#pragma once

#include "Base/Core/Data.h"
#include "Docs/Bridge/PrivateObject.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// Thin wrappers of the vector-search objects. All run on PrivateObjectActor (inside its
// run()); each constructor first needs the framework loaded and throws BridgeError.

enum class VSKFilterOperator : int {
    equals = 2,
    exactStringMatch = 6,
    fullTextMatch = 9,
};
std::optional<VSKFilterOperator> vskFilterOperatorFromRawValue(long long value);

// The column type of a string attribute; it has no wrapper of its own.
ObjectRef makeStringColumnType(const std::string& defaultValue);

class VSKConfigObject : public PrivateObject {
public:
    static VSKConfigObject make(const std::filesystem::path& baseDirectory, long long numberOfProbes, bool readOnly);

private:
    using PrivateObject::PrivateObject;
};

class VSKAttributeObject : public PrivateObject {
public:
    static VSKAttributeObject make(const std::string& name);
    std::optional<std::string> name() const;

private:
    using PrivateObject::PrivateObject;
};

class VSKDatabaseValueObject : public PrivateObject {
public:
    static VSKDatabaseValueObject make(const std::string& stringValue);

private:
    using PrivateObject::PrivateObject;
};

class VSKDisjunctiveFilterObject : public PrivateObject {
public:
    static VSKDisjunctiveFilterObject make(VSKFilterOperator filterOperator, const VSKDatabaseValueObject& value);

private:
    using PrivateObject::PrivateObject;
};

class VSKFilterObject : public PrivateObject {
public:
    static VSKFilterObject make(const VSKAttributeObject& attribute, const std::vector<VSKDisjunctiveFilterObject>& disjunctiveFilters);

private:
    using PrivateObject::PrivateObject;
};

// A result or an entry. Nothing is read until asked for.
class VSKAssetObject : public PrivateObject {
public:
    using PrivateObject::PrivateObject;
    std::optional<std::string> identifier() const { return stringValue("stringIdentifier"); }
    // Entries whose value has no string are left out; a key without a name is stored under
    // "". A later entry of the same name replaces an earlier one.
    std::map<std::string, std::string> attributes() const;
};

class VSKSearchResultObject : public VSKAssetObject {
public:
    using VSKAssetObject::VSKAssetObject;
    // Throws invalidScore when "value" is not a number.
    double score() const;
};

class VSKClientObject : public PrivateObject {
public:
    static VSKClientObject make(const VSKConfigObject& config);

    std::vector<VSKSearchResultObject> search(const Data& vector, const std::optional<std::vector<std::string>>& stringIdentifiers,
        const std::vector<VSKFilterObject>& attributeFilters, const std::vector<VSKAttributeObject>& selectAttributes, std::int32_t limit,
        bool fullScan, long long numberOfProbes, long long batchSize, long long numConcurrentReaders) const;
    // May hold fewer entries than identifiers asked for; callers check.
    std::vector<VSKAssetObject> stringIdentifiedAssets(const std::vector<std::string>& identifiers,
        const std::vector<VSKFilterObject>& attributeFilters, bool includeVectors,
        const std::vector<VSKAttributeObject>& selectAttributes) const;
    // Throws assetNotFound when the lookup finds nothing.
    VSKAssetObject stringIdentifiedAsset(const std::string& identifier, const std::vector<VSKFilterObject>& attributeFilters,
        bool includeVectors, const std::vector<VSKAttributeObject>& selectAttributes) const;
    std::vector<std::string> stringIdentifiers(const std::vector<VSKFilterObject>& applyingFilters) const;

private:
    using PrivateObject::PrivateObject;
};

} // namespace vorlix
