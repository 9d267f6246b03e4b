#pragma once

#include "Transcript/Model/TranscriptItemID.h"

#include <variant>

namespace vorlix {

// One row of the collection list: a transcript item's, or the load-more row at the top.
struct TranscriptRow {
    struct Item {
        TranscriptItemID id;
        bool operator==(const Item&) const = default;
    };
    struct LoadMore {
        bool operator==(const LoadMore&) const = default;
    };
    std::variant<LoadMore, Item> value;

    static TranscriptRow item(TranscriptItemID id) { return { Item { std::move(id) } }; }
    static TranscriptRow loadMore() { return { LoadMore {} }; }
    const TranscriptItemID* itemID() const
    {
        const auto* row = std::get_if<Item>(&value);
        return row ? &row->id : nullptr;
    }
    bool operator==(const TranscriptRow&) const = default;
};

} // namespace vorlix
