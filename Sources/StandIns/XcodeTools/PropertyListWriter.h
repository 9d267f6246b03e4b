#pragma once

#include "Base/Core/Data.h"
#include "Base/JSON/JSONCodec.h"

#include <string>

namespace vorlix {

// An XML property list of a JSON value: objects as dictionaries, arrays, strings, integers,
// reals and Booleans. What the stand-ins write for the readers of Foundation/PropertyList.
// Named apart from the project generator's writer, which the tools link too.
std::string propertyListXML(const JSON& value);
// The same value as a binary property list ("bplist00"), the form of a built app's Info.plist.
Data binaryPropertyList(const JSON& value);

} // namespace vorlix
