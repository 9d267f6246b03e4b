#pragma once

#include "Base/JSON/NlohmannInstantiations.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// Free JSON, with members kept in the order they were written or read.
using JSON = nlohmann::ordered_json;

// One step into a JSON document: an object key, or a position in an array.
struct CodingKey {
    std::string stringValue;
    std::optional<int> intValue;

    static CodingKey key(std::string name) { return CodingKey { std::move(name), std::nullopt }; }
    static CodingKey index(std::size_t position) { return CodingKey { "Index " + std::to_string(position), static_cast<int>(position) }; }

    bool operator==(const CodingKey&) const = default;
};

using CodingPath = std::vector<CodingKey>;

// "projects[2].created_at"; empty for the top-level value.
std::string codingPathText(const CodingPath& path);

} // namespace vorlix
