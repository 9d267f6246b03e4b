#pragma once

#include <string_view>

namespace vorlix {

// What a sequence cut off by the end of the bytes is: a fault, or let pass (the end of a file
// that is still being written).
enum class IncompleteUTF8End { invalid, allowed };

// Well-formed UTF-8 only: no overlong forms, surrogates or values past U+10FFFF.
bool isWellFormedUTF8(std::string_view bytes, IncompleteUTF8End end = IncompleteUTF8End::invalid);

} // namespace vorlix
