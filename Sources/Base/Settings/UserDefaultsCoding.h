#pragma once

#include "Base/Settings/UserDefaults.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The file form of a settings suite: one JSON object from key to value. Truth values, integers,
// doubles, texts and arrays are plain JSON; every other value is an object with one tag key
// naming its type: {"$data": "<Base64>"}, {"$date": <seconds since 2001>}, {"$url": "<URL>"},
// {"$double": "nan" | "inf" | "-inf"} and {"$dictionary": {…}}. Since dictionaries are tagged
// too, no stored value can be mistaken for another. A hand-written object without a tag reads
// as a dictionary, and a null is skipped.
class UserDefaultsCoding {
public:
    static std::string encodeFile(const UserDefaults::Dictionary& values);
    // Absent when the text is not a JSON object, or nests deeper than JSONDecoder::maximumDepth.
    static std::optional<UserDefaults::Dictionary> decodeFile(std::string_view text);
};

} // namespace vorlix
