/*
 * Holds two agent tools: one has an app icon drawn into the project, the other reports the App
 * Store Connect login state. Neither does the underlying work itself; each calls functions handed
 * to its constructor. For an icon, call fills in missing colours, has iconDestination confine the
 * requested path to the project folder and only then runs the renderer. For the login, it awaits
 * the supplied task and translates the resulting variant into the status text and optional app
 * sent back as JSON.
 */
#include "Tools/IconTools/IconTools.h"

#include "Base/Async/Sleep.h"
#include "Base/Files/PathSafety.h"
#include "Base/Text/Text.h"


namespace vorlix {

namespace {

// The destination inside the project folder, or a failure naming the rule.
std::filesystem::path iconDestination(const std::filesystem::path& projectFolder, const std::string& output)
{
    // Every failed test below falls through to the single throw at the end, so the agent gets the
    // same message whichever rule was broken. A file named just ".png" is refused too, because its
    // extension is empty.
    const std::filesystem::path path(output);
    const std::string extension = path.extension().string();
    if (path.is_absolute() && equalsIgnoringCase(extension, ".png")) {
        const std::filesystem::path root = projectFolder.lexically_normal();
        // Both paths are normalised first so that ".." segments cannot hide where the path leads.
        // With the project in /p/app, /p/app/x/../i.png becomes i.png and is accepted, while
        // /p/app/../b/i.png becomes ../b/i.png and is refused. The comparison goes by whole
        // components, so /p/app2/i.png gives ../app2/i.png and is refused as well.
        const std::filesystem::path relative = path.lexically_normal().lexically_relative(root);
        if (!relative.empty() && *relative.begin() != "..") {
            std::error_code error;
            // The error_code overload makes a missing or unreadable project folder count as no
            // directory, which ends in the outsideProject error and not in a filesystem exception.
            if (std::filesystem::is_directory(root, error)) {
                // The comparison above looks at the text only and cannot see symbolic links, so
                // the path used is the one resolveBeneath returns, not the agent's own.
                if (auto resolved = PathSafety::resolveBeneath(root, relative.string()))
                    return *resolved;
            }
        }
    }
    throw IconToolError::outsideProject(output);
}

} // namespace

GenerateIconTool::GenerateIconTool(std::filesystem::path projectFolder, Drawing drawing)
    : m_projectFolder(std::move(projectFolder))
    , m_drawing(std::move(drawing))
{ }

GenerateIconTool::Arguments GenerateIconTool::Arguments::make(const std::optional<JSON>& arguments)
{
    // Unlike the documentation tools, which treat an absent argument object as empty, this one
    // reports it as an error of its own.
    if (!arguments)
        throw ToolArgumentError(ToolArgumentError::missingArguments {});
    Arguments decoded;
    decoded.symbol = Tool::requiredString("symbol", *arguments);
    decoded.output = Tool::requiredString("output", *arguments);
    decoded.foreground = Tool::optionalString("foreground", *arguments);
    decoded.background = Tool::optionalString("background", *arguments);
    return decoded;
}

std::string GenerateIconTool::description() const
{
    return "Generates a PNG app icon from an SF Symbol.\n"
           "\n"
           "Usage:\n"
           "- You should use this to make a new icon when creating a project or the user asks\n"
           "- The symbol MUST be a valid name of an SF Symbol. Choose one that best matches the functionality of the project. Prefer "
           "\".fill\" symbols when available.\n"
           "- Use the absolute path to `App/Assets.xcassets/AppIcon.appiconset/Icon.png` in the project directory to write app icons\n"
           "- You can specify the foreground and background color using either a named color (`red`, `orange`, `yellow`, `green`, `mint`, "
           "`teal`, `cyan`, `blue`, `indigo`, `purple`, `pink`, `brown`, `white`, `gray`, `black`) or a hex string (e.g., `#FF0000`)";
}

// The foreground default named here is only text for the agent; the value used is
// m_drawing.defaultForeground, so the two have to agree.
JSON GenerateIconTool::inputSchema() const
{
    return JSON {
        { "type", "object" },
        { "properties",
            {
                { "symbol", stringProperty("The SF Symbol name (e.g., \"star.fill\")") },
                { "output", stringProperty("The absolute path to the PNG to write") },
                { "foreground", stringProperty("The foreground symbol color (defaults to \"white\")") },
                { "background", stringProperty("The background gradient color (defaults to a random palette color)") },
            } },
        { "required", { "symbol", "output" } },
        { "additionalProperties", false },
    };
}

Task<MCPCallToolResult> GenerateIconTool::call(Arguments arguments, std::stop_token stop) const
{
    // The render is one blocking call that cannot be interrupted: a stop counts only before it.
    checkCancellation(stop);
    const std::string foreground = arguments.foreground.value_or(m_drawing.defaultForeground);
    // The picker runs only when the agent named no background. Neither colour is checked here; a
    // bad one is for the renderer to reject.
    const std::string background = arguments.background ? *arguments.background : m_drawing.pickBackground();
    // Resolving the destination before rendering means a refused path throws before anything is
    // drawn or written.
    const std::filesystem::path destination = iconDestination(m_projectFolder, arguments.output);
    m_drawing.render(arguments.symbol, foreground, background, 1024, destination);
    co_return MCPCallToolResult::text("Icon saved to " + arguments.output);
}

std::string GetASCAuthTool::description() const
{
    return "Sets up App Store Connect authentication for the bundled `asc` CLI. Call this before using `asc` to interact with App Store "
           "Connect. This tool handles authentication automatically \u2014 credentials are stored in the system keychain so subsequent "
           "`asc` commands work without auth flags.\n"
           "\n"
           "Returns one of three statuses:\n"
           "- \"not_configured\": The user has not set up App Store Connect. Tell them to configure it in Project Settings > Distribute.\n"
           "- \"configured\": Authentication is set up. No app is linked to this project yet.\n"
           "- \"configured_with_app\": Authentication is set up and an app is linked. The response includes the app's bundle_id and "
           "asc_app_id.\n"
           "\n"
           "After this tool succeeds with \"configured\" or \"configured_with_app\", run: asc <subcommand> [flags]";
}

JSON GetASCAuthTool::inputSchema() const
{
    return JSON { { "type", "object" }, { "properties", JSON::object() }, { "additionalProperties", false } };
}

Task<MCPCallToolResult> GetASCAuthTool::call(Arguments, std::stop_token stop) const
{
    auto asking = m_getASCAuth(stop);
    const ASCAuthResult result = co_await std::move(asking);
    // A new Response already says notConfigured, so that alternative needs no branch below. The
    // app is filled in only for configuredWithApp; a new alternative in the variant would be
    // reported as not_configured until it gets a branch here.
    Response response;
    if (const auto* withApp = std::get_if<configuredWithApp>(&result.status)) {
        response.status = Response::Status::configuredWithApp;
        response.app = withApp->app;
    } else if (std::holds_alternative<configured>(result.status)) {
        response.status = Response::Status::configured;
    }
    co_return Tool::structuredResult(JSONEncoder().encodeToJSON(response), false);
}

} // namespace vorlix
