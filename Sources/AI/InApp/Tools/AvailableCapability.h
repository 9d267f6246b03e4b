#pragma once

#include "Base/JSON/JSONRecord.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// One entitlement value of a capability: a Boolean, a string or a list of strings.
class EntitlementValue {
public:
    using Value = std::variant<bool, std::string, std::vector<std::string>>;

    static EntitlementValue boolean(bool value) { return EntitlementValue(Value(value)); }
    static EntitlementValue string(std::string value) { return EntitlementValue(Value(std::move(value))); }
    static EntitlementValue array(std::vector<std::string> value) { return EntitlementValue(Value(std::move(value))); }

    const Value& value() const { return m_value; }
    // The plain property-list value it stands for, in its JSON form.
    JSON plistValue() const;

    bool operator==(const EntitlementValue&) const = default;

private:
    explicit EntitlementValue(Value value) : m_value(std::move(value)) { }
    Value m_value;
};

template<>
struct JSONCodec<EntitlementValue> {
    static JSON encode(const EntitlementValue& value, const Encoding&) { return value.plistValue(); }
    // A Boolean, then a string, then a list of strings; anything else is a type mismatch whose
    // description is "Expected Bool, String, or [String]".
    static EntitlementValue decode(const Decoding& d);
};

// A capability the application knows: a system feature a built app may need, with the usage
// message it shows when it asks for permission.
struct AvailableCapability {
    std::string key;
    std::string name;
    std::string description;
    std::string usageDescription;
    std::string icon;
    std::optional<std::string> color;
    std::string defaultMessage;
    std::vector<std::string> infoPlistKeys;
    std::optional<std::map<std::string, EntitlementValue>> entitlements;

    const std::string& id() const { return key; }

    // The catalogue shipped with the application, in its order; read once per process. Empty
    // when it cannot be read (the reason is logged once).
    static const std::vector<AvailableCapability>& all();
    static std::vector<std::string> allKeys();
    // The first entry whose key equals `key` exactly.
    static std::optional<AvailableCapability> lookup(const std::string& key);

    // Reads a catalogue file. Every failure gives an empty catalogue and one error entry in
    // the agent log naming the file and the reason; no path reads as a missing resource.
    static std::vector<AvailableCapability> load(const std::optional<std::filesystem::path>& path);

    bool operator==(const AvailableCapability&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("key", &AvailableCapability::key),
            jsonField("name", &AvailableCapability::name),
            jsonField("description", &AvailableCapability::description),
            jsonField("usageDescription", &AvailableCapability::usageDescription),
            jsonField("icon", &AvailableCapability::icon),
            jsonField("color", &AvailableCapability::color),
            jsonField("defaultMessage", &AvailableCapability::defaultMessage),
            jsonField("infoPlistKeys", &AvailableCapability::infoPlistKeys),
            jsonField("entitlements", &AvailableCapability::entitlements),
        };
    }
};

} // namespace vorlix
