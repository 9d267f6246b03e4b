#pragma once

#include "Base/JSON/JSONCodec.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The capabilities a project has enabled, each with its settings; the setting "message" is the
// capability's usage text. A present key means the capability is enabled.
struct ProjectCapabilities {
    using Settings = std::map<std::string, std::string>;

    std::map<std::string, Settings> dictionary;

    static std::map<std::string, Settings> makeEmptyCapabilityDictionary() { return {}; }

    bool contains(const std::string& key) const { return dictionary.contains(key); }
    std::optional<std::string> message(const std::string& key) const;
    // Sets the message and keeps the capability's other settings.
    void setMessage(const std::string& message, const std::string& key);
    // Replaces the capability's settings by the message alone.
    void enable(const std::string& key, const std::string& message);
    void remove(const std::string& key) { dictionary.erase(key); }
    std::vector<std::string> keys() const;

    bool operator==(const ProjectCapabilities&) const = default;
};

// Coded as the dictionary itself, with no wrapping key.
template<>
struct JSONCodec<ProjectCapabilities> {
    static JSON encode(const ProjectCapabilities& value, const Encoding& e) { return e.encode(value.dictionary); }
    static ProjectCapabilities decode(const Decoding& d)
    {
        return ProjectCapabilities { d.decode<std::map<std::string, ProjectCapabilities::Settings>>() };
    }
};

} // namespace vorlix
