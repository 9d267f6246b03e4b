#pragma once

#include "Base/JSON/JSONCoding.h"

#include <map>
#include <optional>
#include <string>

namespace vorlix {

// One record of the documentation index as a search found it or a read fetched it.
struct VectorSearchHit {
    std::string identifier;
    // As the vector search reported it; NaN for a record read by identifier, so a read hit
    // never compares equal.
    double score = 0;
    std::map<std::string, std::string> attributes;

    bool operator==(const VectorSearchHit&) const = default;

    std::optional<std::string> framework() const { return attribute("framework"); }
    std::optional<std::string> type() const { return attribute("type"); }
    std::optional<std::string> title() const { return attribute("title"); }
    std::optional<std::string> content() const { return attribute("content"); }

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("identifier", &VectorSearchHit::identifier),
            jsonField("score", &VectorSearchHit::score),
            jsonField("attributes", &VectorSearchHit::attributes),
        };
    }

private:
    std::optional<std::string> attribute(const std::string& name) const
    {
        const auto found = attributes.find(name);
        return found == attributes.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

} // namespace vorlix
