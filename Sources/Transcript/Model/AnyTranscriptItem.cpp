/*
 * Narrows an erased item to an aggregatable one by a checked cast that shares its box, copying no
 * item.
 */
#include "Transcript/Model/AnyTranscriptItem.h"

namespace vorlix {

std::optional<AnyAggregatableTranscriptItem> AnyAggregatableTranscriptItem::make(const AnyTranscriptItem& item)
{
    auto box = std::dynamic_pointer_cast<const AggregatableTranscriptItemBoxBase>(item.box());
    if (!box)
        return std::nullopt;
    return AnyAggregatableTranscriptItem(std::move(box));
}

} // namespace vorlix
