#pragma once

#include "Base/JSON/JSONCoding.h"

#include <string>

namespace vorlix {

// A classic project shared under an identifier, as the service returns it for a shared link.
// Decoded only; the colour texts are kept as received.
struct GoRecord {
    std::string identifier;
    std::string code;
    std::string iconSymbol;
    std::string accentColor;
    std::string foregroundColor;
    std::string backgroundColor;
    std::string projectName;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("identifier", &GoRecord::identifier),
            jsonField("code", &GoRecord::code),
            jsonField("icon_symbol", &GoRecord::iconSymbol),
            jsonField("accent_color", &GoRecord::accentColor),
            jsonField("foreground_color", &GoRecord::foregroundColor),
            jsonField("background_color", &GoRecord::backgroundColor),
            jsonField("project_name", &GoRecord::projectName),
        };
    }
};

template<>
struct JSONCodec<GoRecord> : JSONDecodeOnlyRecord<GoRecord> { };

} // namespace vorlix
