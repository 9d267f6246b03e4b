#pragma once

#include "Base/Core/Data.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// One colour component as an asset catalog writes it, as upper-case hexadecimal digits: a
// fraction ("0.478") scaled to 0…255, rounded half away from zero and clamped, two digits; a
// hexadecimal byte ("0x7A") as it is, unclamped ("0x1FF" gives "1FF"). Spaces and tabs around
// it are ignored; anything else gives none.
std::optional<std::string> hexColorComponent(std::string_view text);

// The accent colour of a colour set's "Contents.json": the first entry's system colour as its
// lower-camel name ("systemBlueColor" gives "blue"), else "#" and its red, green and blue
// components ("#007AFF"). None for a file that does not decode (a component that is not a
// string among them), a first entry without a colour, or a component that does not convert.
std::optional<std::string> accentColorText(const Data& colorSetData);

} // namespace vorlix
