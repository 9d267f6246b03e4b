/*
 * Runs a whole tree through a temporary JSONStreamWriter, so both produce the same layout.
 */
#include "Base/JSON/JSONWriter.h"

#include "Base/JSON/JSONStreamWriter.h"

namespace vorlix {

std::string writeJSON(const JSON& value, JSONOutputFormatting formatting)
{
    JSONStreamWriter writer(formatting);
    writer.value(value);
    return writer.take();
}

} // namespace vorlix
