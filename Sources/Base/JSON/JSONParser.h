#pragma once

#include "Base/JSON/CodingPath.h"

#include <string_view>

namespace vorlix {

// Reads JSON text from outside into a value tree, with the guards every such reader needs:
// - nesting deeper than maximumDepth containers is refused, so no text can run the stack out
//   when the tree is walked;
// - an object of n members costs O(n log n), however many members it has;
// - a key given twice in one object keeps its first place and its last value.
// Failures throw DecodingError (dataCorrupted, empty coding path) whose text names the byte
// offset but never quotes the input, which may be a cut-off secret.
//
// BasicJson is JSON (members in document order) or nlohmann::json (members sorted by key).
template<class BasicJson>
BasicJson parseJSONText(std::string_view text, int maximumDepth);

extern template JSON parseJSONText<JSON>(std::string_view, int);
extern template nlohmann::json parseJSONText<nlohmann::json>(std::string_view, int);

} // namespace vorlix
