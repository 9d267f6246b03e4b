#pragma once

#include "Base/JSON/JSONCodec.h"

#include <string>

namespace vorlix {

// A JSON value of property-list shape as an XML property list, written by libplist: objects
// become dictionaries (keys in their order), Booleans, integers, reals and texts their own
// kinds. null, which no property list holds, is written as an empty text.
std::string xmlPropertyList(const JSON& value);

} // namespace vorlix
