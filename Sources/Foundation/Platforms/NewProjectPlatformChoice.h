#pragma once

#include "Base/JSON/JSONRawText.h"
#include "Foundation/Platforms/SupportedPlatform.h"

#include <array>
#include <string_view>

namespace vorlix {

// The platform picked on the new-project screen. Its identifier is its raw text.
enum class NewProjectPlatformChoice { iPhone, iPad, mac, watch };

constexpr auto rawTexts(NewProjectPlatformChoice)
{
    return std::to_array<RawText<NewProjectPlatformChoice>>({
        { NewProjectPlatformChoice::iPhone, "iPhone" },
        { NewProjectPlatformChoice::iPad, "iPad" },
        { NewProjectPlatformChoice::mac, "mac" },
        { NewProjectPlatformChoice::watch, "watch" },
    });
}

inline constexpr std::array<NewProjectPlatformChoice, 4> allNewProjectPlatformChoices { NewProjectPlatformChoice::iPhone,
    NewProjectPlatformChoice::iPad, NewProjectPlatformChoice::mac, NewProjectPlatformChoice::watch };

std::string_view displayName(NewProjectPlatformChoice choice);
// The name of the symbol image shown beside the choice.
std::string_view symbolName(NewProjectPlatformChoice choice);
// The device family the choice stands for.
SupportedPlatform supportedPlatform(NewProjectPlatformChoice choice);

} // namespace vorlix
