/*
 * Strips tagged blocks from a user's text, the reminders first and then, on request, the records
 * of a local command, and falls back to the command's name when nothing typed is left.
 */
#include "Transcript/Model/CleanedUserText.h"

#include "Base/Text/Text.h"
#include "Foundation/Utilities/TaggedText.h"

namespace vorlix {

std::string cleanedUserText(std::string_view text, bool stripsLocalCommandTags)
{
    std::string withoutReminders = removeTaggedContent("system-reminder", text);
    if (!stripsLocalCommandTags)
        return trimmed(withoutReminders);
    // Still holds the command tags, because the name is read from here after `rest` has lost them.
    const std::string withoutOutput = removeTaggedContent("local-command-stdout", removeTaggedContent("local-command-caveat", withoutReminders));
    std::string rest = withoutOutput;
    for (const char* tag : { "command-name", "command-message", "command-args" })
        rest = removeTaggedContent(tag, rest);
    if (std::string typed = trimmed(rest); !typed.empty())
        return typed;

    // A command on its own: its name, unless that holds markup or spans lines.
    const auto name = extractTaggedContent("command-name", withoutOutput);
    if (!name)
        return {};
    std::string command = trimmed(*name);
    if (command.find('<') != std::string::npos || command.find('\n') != std::string::npos)
        return {};
    // Compared in lower case, so "/Compact" yields nothing either.
    if (lowercased(command) == "/compact")
        return {};
    return command;
}

} // namespace vorlix
