/*
 * Answers what a choice is called, which symbol it shows and which device family it means from one
 * constant table, searched row by row.
 */
#include "Foundation/Platforms/NewProjectPlatformChoice.h"

namespace vorlix {

namespace {

struct ChoiceTexts {
    NewProjectPlatformChoice choice;
    std::string_view displayName;
    std::string_view symbolName;
    SupportedPlatform platform;
};

constexpr ChoiceTexts table[] = {
    { NewProjectPlatformChoice::iPhone, "iPhone", "iphone", SupportedPlatform::iPhone },
    { NewProjectPlatformChoice::iPad, "iPad", "ipad.gen2.landscape", SupportedPlatform::iPad },
    { NewProjectPlatformChoice::mac, "Mac", "laptopcomputer", SupportedPlatform::macOS },
    { NewProjectPlatformChoice::watch, "Apple Watch", "applewatch", SupportedPlatform::watchOS },
};

const ChoiceTexts& entry(NewProjectPlatformChoice choice)
{
    for (const auto& row : table) {
        if (row.choice == choice)
            return row;
    }
    // Reached only by a value with no row, such as an enumerator added to the enum but not to the
    // table; it then reads as iPhone instead of failing.
    return table[0];
}

} // namespace

std::string_view displayName(NewProjectPlatformChoice choice)
{
    return entry(choice).displayName;
}

std::string_view symbolName(NewProjectPlatformChoice choice)
{
    return entry(choice).symbolName;
}

SupportedPlatform supportedPlatform(NewProjectPlatformChoice choice)
{
    return entry(choice).platform;
}

} // namespace vorlix
