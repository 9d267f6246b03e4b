/*
 * Implements three MCP tools that build the project, read the build log and add a widget to the
 * preview. Each call starts its work through a callable member, passes on the stop token and
 * awaits the outcome. The build and widget tools both turn the diagnostics they get back into a
 * result through BuildToolResponse, while the log tool filters entries and returns them as JSON
 * text. Argument structs are decoded from JSON by static make functions, whose key names have to
 * match those in the input schemas.
 */
#include "Tools/BuildTools/BuildTools.h"

#include "Base/JSON/JSONWriter.h"
#include "Base/Text/Text.h"

#include <QRegularExpression>
#include <QString>

namespace vorlix {

namespace {

// Throws instead of returning an empty optional when the pattern doesn't compile. The prefix tells
// the caller which of the two filters was at fault, and Qt's error text follows it.
std::optional<QRegularExpression> compiled(const std::string& pattern, std::string_view failurePrefix)
{
    QRegularExpression expression(QString::fromStdString(pattern));
    if (!expression.isValid())
        throw GetBuildLogToolError::invalidPattern(std::string(failurePrefix) + expression.errorString().toStdString());
    return expression;
}

} // namespace

// A single diagnostic is enough to mark the result as failed, since severity isn't looked at. The
// flag is worked out before the vector is moved into the response, and is used for both the status
// field and the result's error flag so the two agree.
MCPCallToolResult BuildToolResponse::resultFor(std::vector<Diagnostic> diagnostics)
{
    const bool failed = !diagnostics.empty();
    BuildToolResponse response { failed ? ResultStatus::failure : ResultStatus::success, std::move(diagnostics) };
    return Tool::structuredResult(JSONEncoder().encodeToJSON(response), failed);
}

JSON BuildProjectTool::inputSchema() const
{
    return JSON { { "type", "object" }, { "properties", JSON::object() }, { "additionalProperties", false } };
}

Task<MCPCallToolResult> BuildProjectTool::call(Arguments, std::stop_token stop) const
{
    auto building = m_buildProject(stop);
    auto diagnostics = co_await std::move(building);
    co_return BuildToolResponse::resultFor(std::move(diagnostics));
}

GetBuildLogTool::Arguments GetBuildLogTool::Arguments::make(const std::optional<JSON>& arguments)
{
    // Absent arguments are treated as an empty object, because both filters are optional.
    const JSON object = arguments.value_or(JSON::object());
    Arguments decoded;
    decoded.glob = Tool::optionalString("glob", object);
    decoded.pattern = Tool::optionalString("pattern", object);
    return decoded;
}

JSON GetBuildLogTool::inputSchema() const
{
    return JSON {
        { "type", "object" },
        { "properties",
            { { "glob", stringProperty("Glob to filter returned build log entries.") },
                { "pattern", stringProperty("Regex to filter returned build log entries.") } } },
        { "additionalProperties", false },
    };
}

// Translates a glob into an anchored regex, so it has to cover the whole entry: "*.log" becomes
// "^.*\.log$". An empty glob gives "^$".
std::string GetBuildLogTool::globRegularExpression(std::string_view glob)
{
    // The wildcards "*" and "?" are missing here because the branches before the lookup handle
    // them.
    constexpr std::string_view special = "\\.+^$()[]{}|";
    std::string expression = "^";
    for (std::string_view character : graphemeClusters(glob)) {
        if (character == "*")
            expression += ".*";
        else if (character == "?")
            expression += ".";
        else if (character.size() == 1 && special.find(character.front()) != std::string_view::npos)
            expression.append("\\").append(character);
        else
            expression += character;
    }
    return expression + "$";
}

// Keeps the entries that pass every filter given, in their original order. Both expressions are
// compiled once, before the loop.
std::vector<std::string> GetBuildLogTool::filtered(const std::vector<std::string>& entries, const Arguments& filters)
{
    std::optional<QRegularExpression> glob;
    std::optional<QRegularExpression> pattern;
    if (filters.glob)
        glob = compiled(globRegularExpression(*filters.glob), "Invalid glob pattern: ");
    if (filters.pattern)
        pattern = compiled(*filters.pattern, "Invalid regex pattern: ");
    std::vector<std::string> kept;
    for (const auto& entry : entries) {
        const QString text = QString::fromStdString(entry);
        // "$" alone would also accept an entry that ends in a line feed after the match.
        if (glob) {
            // For the glob "a" and the entry "a\n", the match captures 1 character but the text
            // has 2, so the entry is dropped.
            const auto match = glob->match(text);
            if (!match.hasMatch() || match.capturedLength() != text.size())
                continue;
        }
        // Unlike the glob, this is an unanchored search: a hit anywhere in the entry keeps it.
        if (pattern && !pattern->match(text).hasMatch())
            continue;
        kept.push_back(entry);
    }
    return kept;
}

Task<MCPCallToolResult> GetBuildLogTool::call(Arguments arguments, std::stop_token stop) const
{
    auto reading = m_buildLogEntries(stop);
    const auto entries = co_await std::move(reading);
    // An empty log is an error, whereas filters that reject every entry still give a normal result
    // with an empty list.
    if (entries.empty())
        throw GetBuildLogToolError::logUnavailable();
    JSON kept = filtered(entries, arguments);
    co_return MCPCallToolResult::text(writeJSON(kept));
}

AddWidgetToPreviewTool::Arguments AddWidgetToPreviewTool::Arguments::make(const std::optional<JSON>& arguments)
{
    // All three identifiers are required here, so absent arguments are an error rather than an
    // empty object.
    if (!arguments)
        throw ToolArgumentError(ToolArgumentError::missingArguments {});
    Arguments decoded;
    decoded.extensionBundleIdentifier = Tool::requiredNonEmptyString("extension_bundle_identifier", *arguments);
    decoded.containerBundleIdentifier = Tool::requiredNonEmptyString("container_bundle_identifier", *arguments);
    decoded.widgetIdentifier = Tool::requiredNonEmptyString("widget_identifier", *arguments);
    return decoded;
}

std::string AddWidgetToPreviewTool::description() const
{
    return "Calls build_project and then adds the specified WidgetKit widget to the home screen in the Vorlix App Preview. Use this tool "
           "sparingly. For example:\n"
           "- you're adding a widget for the first time, or\n"
           "- the user requested widget changes, or\n"
           "- you think it would be useful for the user to see the widget, or\n"
           "- the user asks to see the widget";
}

JSON AddWidgetToPreviewTool::inputSchema() const
{
    return JSON {
        { "type", "object" },
        { "properties",
            {
                { "extension_bundle_identifier", stringProperty("The bundle identifier of the WidgetKit extension target.") },
                { "container_bundle_identifier", stringProperty("The bundle identifier of the app that contains the widget extension.") },
                { "widget_identifier", stringProperty("The WidgetKit kind string from the widget configuration.") },
            } },
        { "required", { "extension_bundle_identifier", "container_bundle_identifier", "widget_identifier" } },
        { "additionalProperties", false },
    };
}

Task<MCPCallToolResult> AddWidgetToPreviewTool::call(Arguments arguments, std::stop_token stop) const
{
    // The identifiers are passed by position: extension, container, then widget.
    auto adding
        = m_addWidgetToPreview(arguments.extensionBundleIdentifier, arguments.containerBundleIdentifier, arguments.widgetIdentifier, stop);
    auto diagnostics = co_await std::move(adding);
    co_return BuildToolResponse::resultFor(std::move(diagnostics));
}

} // namespace vorlix
