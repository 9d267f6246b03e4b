#pragma once

#include "Base/JSON/JSONCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

struct VectorSearchHit;

// The kinds of documentation page, as the index's "type" attribute names them.
enum class DocumentationKind { article, symbol, topic };
constexpr auto rawTexts(DocumentationKind)
{
    return std::to_array<RawText<DocumentationKind>>({
        { DocumentationKind::article, "article" },
        { DocumentationKind::symbol, "symbol" },
        { DocumentationKind::topic, "topic" },
    });
}

// One documentation page. Its JSON is what the documentation tools hand the agents: "id"
// always, the other keys only when known.
struct DocumentationEntry {
    std::string id;
    std::optional<std::string> framework;
    std::optional<DocumentationKind> kind;
    std::optional<std::string> title;
    // With the text of its sections appended where the index assembled it.
    std::optional<std::string> content;

    bool operator==(const DocumentationEntry&) const = default;

    // A "type" that names no kind exactly (in another letter case, say) gives no kind.
    static DocumentationEntry from(const VectorSearchHit& hit);

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &DocumentationEntry::id),
            jsonField("framework", &DocumentationEntry::framework),
            jsonField("kind", &DocumentationEntry::kind),
            jsonField("title", &DocumentationEntry::title),
            jsonField("content", &DocumentationEntry::content),
        };
    }
};

// One answer of a search: the page and its score exactly as the index reported it. Two
// results of the same page with different scores are not equal.
struct SearchResult {
    double score = 0;
    DocumentationEntry entry;

    bool operator==(const SearchResult&) const = default;
    const std::string& id() const { return entry.id; }

    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("score", &SearchResult::score), jsonField("entry", &SearchResult::entry) };
    }
};

// The version of the documentation search library.
struct DocumentationVersion {
    static constexpr std::string_view text = "0.1.0";
};

} // namespace vorlix
