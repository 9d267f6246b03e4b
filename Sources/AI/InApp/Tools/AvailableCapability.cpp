#include "AI/InApp/Tools/AvailableCapability.h"

#include "Base/Files/FileSystemError.h"
#include "Foundation/Utilities/CapabilityTable.h"
#include "AI/Model/AILogger.h"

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
    try {
        return JSONDecoder().decodeFromJSON<std::vector<AvailableCapability>>(CapabilityTable::read(*path));
    } catch (const FileSystemError& error) {
        aiLogger().error("The capability catalogue {} cannot be read ({}); no capability is available", path->string(), error.description());
        return {};
    } catch (const Error& error) {
        aiLogger().error(
            "The capability catalogue {} does not decode ({}); no capability is available", path->string(), error.description());
        return {};
    }
}

const std::vector<AvailableCapability>& AvailableCapability::all()
{
    static const std::vector<AvailableCapability> catalogue = load(CapabilityTable::resourceURL());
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
