#include "AI/InApp/Tools/CodeEditTool.h"

#include "AI/InApp/Tools/SwiftCodeFence.h"
#include "Base/Text/Text.h"

#include <vector>

namespace vorlix {

namespace {

// Where the needle occurs, left to right and never overlapping ("aa" occurs once in "aaa").
std::vector<std::size_t> occurrences(std::string_view text, std::string_view needle)
{
    std::vector<std::size_t> found;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        found.push_back(at);
    return found;
}

// One pass over the text, so many occurrences cost no more than a copy.
std::string replaced(std::string_view text, const std::vector<std::size_t>& at, std::size_t length, std::string_view replacement)
{
    std::string result;
    result.reserve(text.size() - at.size() * length + at.size() * replacement.size());
    std::size_t from = 0;
    for (const auto position : at) {
        result.append(text.substr(from, position - from));
        result.append(replacement);
        from = position + length;
    }
    result.append(text.substr(from));
    return result;
}

} // namespace

CodeEditTool::CodeEditTool()
    : FixedSchemaTool("edit",
        "Performs exact string replacements in the code.\n"
        "\n"
        "Usage:\n"
        "- When editing text from the read tool's output, preserve the exact indentation (tabs/spaces) as it appears after the line number "
        "prefix. The prefix format is: spaces + line number + tab. Everything after that tab is the actual code to match. Never include "
        "any part of the line number prefix in old_string or new_string.\n"
        "- Only use emojis if the user explicitly requests it. Avoid adding emojis unless asked.\n"
        "- The edit will FAIL if old_string is not unique in the code. Either provide a larger string with more surrounding context to "
        "make it unique or use replace_all to change every instance of old_string.\n"
        "- Use replace_all for replacing and renaming strings across the code. This parameter is useful if you want to rename a variable "
        "for instance.",
        [] {
            JSON properties = JSON::object();
            properties["old_string"] = toolSchema::property("string", "The text to replace");
            properties["new_string"] = toolSchema::property("string", "The text to replace it with (must be different from old_string)");
            properties["replace_all"] = toolSchema::property("boolean", "Replace all occurrences of old_string (default false)");
            return toolSchema::object(std::move(properties), { "old_string", "new_string" });
        }())
{ }

Tool::Result CodeEditTool::perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const
{
    const auto oldString = toolInput::string(input, "old_string");
    const auto newString = toolInput::string(input, "new_string");
    if (!oldString || !newString)
        return failure(id, "This tool requires both old_string and new_string are provided with string values", snapshot);
    const bool replaceAllOccurrences = toolInput::boolean(input, "replace_all").value_or(false);
    if (*oldString == *newString)
        return failure(id, "No changes to make: old_string and new_string are exactly the same", snapshot);

    const std::string& code = snapshot.code;
    const bool replaces = !trimmed(*oldString).empty();
    std::vector<std::size_t> found;
    if (!code.empty() && replaces) {
        found = occurrences(code, *oldString);
        if (found.empty())
            return failure(id, "String to replace not found in the code.\nString: " + *oldString, snapshot);
        if (found.size() >= 2 && !replaceAllOccurrences) {
            return failure(id,
                "Found " + std::to_string(found.size())
                    + " matches of the string to replace, but replace_all is false. To replace all occurrences, set "
                      "replace_all to true. To replace only one occurrence, please provide more context to uniquely "
                      "identify the instance.\nString: "
                    + *oldString,
                snapshot);
        }
    }

    std::string newCode;
    if (code.empty())
        newCode = *newString;
    else if (replaces)
        newCode = replaced(code, found, oldString->size(), *newString);
    else
        newCode = code + "\n\n" + *newString;

    AISnapshotContent next { stripSwiftCodeFence(newCode), snapshot.name, snapshot.iconSymbol, snapshot.capabilities };
    if (replaceAllOccurrences) {
        return success(id,
            "The code has been updated. All occurences of '" + *oldString + "' were successfully replaced with '" + *newString + "'.",
            std::move(next));
    }
    return success(id, "The code has been updated.", std::move(next));
}

} // namespace vorlix
