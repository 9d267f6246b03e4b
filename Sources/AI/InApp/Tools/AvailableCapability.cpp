#include "AI/InApp/Tools/AvailableCapability.h"

#include "AI/Agent/BundleResources.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "AI/Model/AILogger.h"

#include <fstream>
#include <iterator>
#include <mutex>

namespace vorlix {

JSON EntitlementValue::plistValue() const
{
    return std::visit([](const auto& v) { return JSON(v); }, m_value);
}

EntitlementValue JSONCodec<EntitlementValue>::decode(const Decoding& d)
{
    const JSON& json = d.json();
    if (json.is_boolean())
        return EntitlementValue::boolean(json.get<bool>());
    if (json.is_string())
        return EntitlementValue::string(json.get<std::string>());
    if (json.is_array()) {
        bool allStrings = true;
        for (const auto& element : json)
            allStrings = allStrings && element.is_string();
        if (allStrings)
            return EntitlementValue::array(json.get<std::vector<std::string>>());
    }
    throw DecodingError::typeMismatch("EntitlementValue", { d.codingPath(), "Expected Bool, String, or [String]" });
}

std::vector<AvailableCapability> AvailableCapability::load(const std::optional<std::filesystem::path>& path)
{
    if (!path) {
        aiLogger().error("The capability catalogue resource Capabilities.plist is missing; no capability is available");
        return {};
    }
    Data bytes;
    try {
        // The stream library reports some read errors (a folder in place of the file) by throwing.
        std::ifstream file(*path, std::ios::binary);
        if (file)
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (!file.is_open() || file.bad())
            throw std::ios_base::failure("open failed");
    } catch (const std::exception& error) {
        aiLogger().error("The capability catalogue {} cannot be read ({}); no capability is available", path->string(), error.what());
        return {};
    }
    try {
        const JSON root = propertyListToJSON(bytes);
        return JSONDecoder().decodeFromJSON<std::vector<AvailableCapability>>(root);
    } catch (const Error& error) {
        aiLogger().error(
            "The capability catalogue {} does not decode ({}); no capability is available", path->string(), error.description());
        return {};
    }
}

const std::vector<AvailableCapability>& AvailableCapability::all()
{
    static const std::vector<AvailableCapability> catalogue = load(BundleResources::url("Capabilities", "plist"));
    return catalogue;
}

std::vector<std::string> AvailableCapability::allKeys()
{
    std::vector<std::string> keys;
    for (const auto& capability : all())
        keys.push_back(capability.key);
    return keys;
}

std::optional<AvailableCapability> AvailableCapability::lookup(const std::string& key)
{
    for (const auto& capability : all()) {
        if (capability.key == key)
            return capability;
    }
    return std::nullopt;
}

} // namespace vorlix
