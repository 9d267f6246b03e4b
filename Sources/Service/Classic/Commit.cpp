/*
 * Supplies the JSON decoding of commits and the wording for changed properties, which differs from
 * the wire texts: "project_name" is shown as "name".
 */
#include "Service/Classic/Commit.h"

namespace vorlix {

VORLIX_JSON_DECODE_RECORD_INSTANTIATE(Commit);

std::string_view Commit::displayName(ChangedProperty property)
{
    switch (property) {
    case ChangedProperty::code: return "code";
    case ChangedProperty::projectName: return "name";
    case ChangedProperty::iconSymbol: return "icon";
    case ChangedProperty::accentColor: return "accent color";
    case ChangedProperty::foregroundColor: return "icon foreground color";
    case ChangedProperty::backgroundColor: return "icon background color";
    case ChangedProperty::version: return "app version";
    case ChangedProperty::instructions: return "instructions";
    case ChangedProperty::minOSVersion: return "minimum OS version";
    case ChangedProperty::capabilities: return "capabilities";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about an unhandled new one.
    return {};
}

} // namespace vorlix
