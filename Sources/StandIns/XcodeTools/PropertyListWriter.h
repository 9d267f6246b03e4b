#pragma once

#include "Base/JSON/JSONCodec.h"

#include <string>

namespace vorlix {

// An XML property list of a JSON value: objects as dictionaries, arrays, strings, integers,
// reals and Booleans. What the stand-ins write for the readers of Foundation/PropertyList.
std::string xmlPropertyList(const JSON& value);

} // namespace vorlix
