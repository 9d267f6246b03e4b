#pragma once

#include "Base/JSON/CodingPath.h"

#include <string>

namespace vorlix {

// Writes JSON files whose bytes must not change between runs (the files of generated Xcode
// projects): keys sorted, two-space indentation, ": " after keys, empty lists and objects on
// one line, "/" escaped, and a final line feed.
class VorlixJSONEncoder {
public:
    // Throws EncodingError for what JSON cannot hold (a non-finite number).
    static std::string encode(const JSON& dictionary);
};

} // namespace vorlix
