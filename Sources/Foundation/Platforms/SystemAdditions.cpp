/*
 * Turns the requested additions into prompt sentences and limits them to what a set of platforms
 * can have. available() and restricted() encode the same rule, so a change to one belongs in the
 * other: widgets and shortcuts need some platform, live activities and controls need iPhone or
 * iPad.
 */
#include "Foundation/Platforms/SystemAdditions.h"

#include <vector>

namespace vorlix {

namespace {

std::string joinedPhrase(const std::vector<std::string>& items)
{
    switch (items.size()) {
    case 0: return {};
    case 1: return items[0];
    case 2: return items[0] + " and " + items[1];
    default: {
        std::string phrase;
        // Stops one short of the last item, which is joined after the loop: three items give "a
        // Widget, a Control, and a Live Activity".
        for (std::size_t i = 0; i + 1 < items.size(); ++i)
            phrase += (i == 0 ? "" : ", ") + items[i];
        return phrase + ", and " + items.back();
    }
    }
}

} // namespace

std::string SystemAdditions::promptText() const
{
    std::vector<std::string> widgetKitItems;
    if (widgets)
        widgetKitItems.push_back("a Widget");
    if (controls)
        widgetKitItems.push_back("a Control");
    if (liveActivities)
        widgetKitItems.push_back("a Live Activity");

    std::string text;
    // An empty phrase means none of the three WidgetKit additions was requested, so their sentence
    // is left out.
    if (const auto phrase = joinedPhrase(widgetKitItems); !phrase.empty()) {
        text += " The user also asked for the project to include the following, all defined using WidgetKit: " + phrase
            + ". Set up the necessary targets and starter code as part of building the app.";
    }
    if (shortcuts) {
        text += " The user also asked that App Shortcuts be added for the app's most important actions, so they can appear in "
                "Spotlight, Siri, and Shortcuts.";
    }
    return text;
}

SystemAdditions SystemAdditions::available(const SupportedPlatforms& platforms)
{
    if (platforms.includesIPhoneOrIPad())
        return { true, true, true, true };
    // Only macOS or watchOS can be set at this point; the fields not named here keep their false
    // defaults.
    if (platforms.hasAnyPlatform())
        return { .widgets = true, .shortcuts = true };
    return {};
}

SystemAdditions SystemAdditions::restricted(const SupportedPlatforms& platforms) const
{
    const bool any = platforms.hasAnyPlatform();
    const bool phoneOrPad = platforms.includesIPhoneOrIPad();
    // The values are positional and must follow the order the struct declares its fields, where
    // liveActivities comes before controls.
    return { widgets && any, liveActivities && phoneOrPad, controls && phoneOrPad, shortcuts && any };
}

} // namespace vorlix
