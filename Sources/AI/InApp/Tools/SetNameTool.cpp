/*
 * Renames the project by returning a changed copy of the snapshot it was given. The input must be
 * an object with exactly one member, a string; anything else gives an error result and leaves the
 * name as it was.
 */
#include "AI/InApp/Tools/SetNameTool.h"

namespace vorlix {

SetNameTool::SetNameTool()
    : FixedSchemaTool("name",
        "    This is a tool for setting the name of a project.\n"
        "\n"
        "    To set the name provide the following:\n"
        "    - name: The string to use as the project's name.\n"
        "\n"
        "    CRITICAL REQUIREMENTS FOR USING THIS TOOL:\n"
        "\n"
        "    1. The name MUST be a non-empty string.\n"
        "    2. The name should clearly describe the project or its purpose.\n"
        "    3. Avoid generic names (e.g. \"Untitled\", \"Project 1\") unless explicitly requested.\n"
        "    4. Use concise and human-readable names (avoid unnecessary punctuation or symbols).\n"
        "\n"
        "    EXAMPLES:\n"
        "\n"
        "    - App concept: \"A weather app that shows animated clouds and rain.\"\n"
        "      -> Name: \"Weather Forecast\"\n"
        "\n"
        "    - App concept: \"A budgeting tool that automatically categorizes expenses.\"\n"
        "      -> Name: \"Expense Tracker\"\n"
        "\n"
        "    - App concept: \"A collaborative writing app with real-time editing.\"\n"
        "      -> Name: \"Shared Documents\"\n"
        "\n"
        "    - App concept: \"A fitness tracker focused on long-distance running.\"\n"
        "      -> Name: \"Running Log\"",
        toolSchema::object({ { "name", toolSchema::property("string", "The name to set") } }, { "name" }))
{ }

Tool::Result SetNameTool::perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const
{
    // The key is not looked at, so {"title": "Running Log"} works as well as {"name": "Running
    // Log"}. A second member makes the input fail, even when "name" is present.
    const auto newName = toolInput::onlyString(input);
    if (!newName)
        return failure(id, "This tool requires a string value for name", snapshot);
    // The caller's snapshot is const, so the new name goes into a copy. All other fields carry
    // over, and the caller sees the change only through the returned result.
    AISnapshotContent next = snapshot;
    next.name = *newName;
    return success(id, "The project name has been updated", std::move(next));
}

} // namespace vorlix
