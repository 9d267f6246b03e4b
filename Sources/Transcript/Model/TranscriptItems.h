#pragma once

#include "Transcript/Model/AnyTranscriptItem.h"

#include <unordered_map>
#include <vector>

namespace vorlix {

using TranscriptItemMap = std::unordered_map<TranscriptItemID, AnyTranscriptItem>;

// What the builder hands the transcript: the rows in display order, and the item of every row.
struct TranscriptItems {
    std::vector<TranscriptItemID> ids;
    TranscriptItemMap items;
    bool operator==(const TranscriptItems&) const = default;
};

} // namespace vorlix
