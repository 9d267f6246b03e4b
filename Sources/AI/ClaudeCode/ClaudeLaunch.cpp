/*
 * Turns an agent configuration into what is needed to start Claude Code: the program's path, its
 * arguments, its environment and the temporary files the arguments point to. makeArguments finds
 * the executables, filters the user's MCP servers, writes the MCP configuration and the system
 * prompt, and records the files it owns in the plan. The caller must hold those files for as long
 * as the process may read them. The environment is built separately, in layers, by baseEnvironment
 * and makeEnvironment. Failures that would leave the agent without its tools throw, while a failed
 * prompt file falls back to the shipped one.
 */
#include "AI/ClaudeCode/ClaudeLaunch.h"

#include "AI/Agent/AgentEnvironment.h"
#include "AI/Agent/AgentError.h"
#include "AI/Agent/AgentResources.h"
#include "AI/ClaudeCode/ClaudeCodeConfig.h"
#include "AI/Model/AILogger.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/BringYourOwnKeySettings.h"

#include <unistd.h>

namespace vorlix {

namespace {

// No value means the --effort flag is left out, which is the case for haiku and when no model is
// chosen. Families not named here get "medium".
std::optional<std::string> effortLevel(const std::optional<AIModel>& model)
{
    if (!model)
        return std::nullopt;
    switch (model->family()) {
    case AIModel::Family::haiku: return std::nullopt;
    case AIModel::Family::opus: return "high";
    default: return "medium";
    }
}

bool isPresent(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

} // namespace

std::optional<std::filesystem::path> ClaudeLaunch::resourcesFolder()
{
    return AgentResources::folder();
}

ClaudeLaunch::Executables ClaudeLaunch::locateExecutables(Tool tool)
{
    // The tool program is checked only when the caller needs it, so a query without tools can run
    // while it is missing.
    const bool needsTool = tool == Tool::needed;
    const auto resources = resourcesFolder();
    if (!resources)
        throw AgentError::executableNotFound();
    const auto folder = *resources / "riviza-zover";
    Executables executables { AgentResources::agentProgram("claude").value_or(folder / "claude"), folder / "vorlixMCP" };
    if (!std::filesystem::exists(executables.claude) || (needsTool && !std::filesystem::exists(executables.vorlixMCP)))
        throw AgentError::executableNotFound();
    // Existence is not enough: a file without the execute permission would fail later, at launch,
    // with a less telling error.
    if (::access(executables.claude.c_str(), X_OK) != 0)
        throw AgentError::failedToStart("Bundled claude binary is not executable: " + executables.claude.string());
    return executables;
}

// The slug becomes part of a comma-separated list of allowed tools and of a "mcp__slug__*"
// pattern, so a comma or an asterisk in it would change what is allowed. "my-server_2" passes; "My
// Server" fails for its capitals and its space.
bool ClaudeLaunch::isSafeSlug(std::string_view slug)
{
    if (slug.empty())
        return false;
    for (const char c : slug) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

std::vector<ResolvedUserMCPServer> ClaudeLaunch::safeServers(const std::vector<ResolvedUserMCPServer>& servers)
{
    // An unusable name costs that one server, not the launch.
    std::vector<ResolvedUserMCPServer> safe;
    for (const auto& server : servers) {
        if (isSafeSlug(server.slug))
            safe.push_back(server);
        else
            aiLogger().error("Leaving out the MCP server with the unusable name {:?}", server.slug);
    }
    return safe;
}

ClaudeLaunch::Plan ClaudeLaunch::makeArguments(
    const ClaudeAgentConfiguration& configuration, const std::optional<std::string>& conversationID, Mode mode)
{
    const bool streaming = mode == Mode::streaming;
    const AgentParameters& p = configuration.parameters;
    const Executables executables = locateExecutables();
    // The same filtered list feeds both the allowed tools and the MCP configuration.
    const auto servers = safeServers(p.userMCPServers);

    Plan plan;
    plan.executable = executables.claude;
    auto& args = plan.arguments;
    // -p runs the program without its interactive interface. Streaming exchanges one JSON object
    // per line in both directions, whereas the other mode prints a single JSON result.
    args = { "-p", "--output-format", streaming ? "stream-json" : "json", "--settings", std::string(settingsLiteral) };
    if (streaming)
        args.insert(args.end(), { "--input-format", "stream-json", "--verbose" });
    args.insert(args.end(),
        { "--model", p.model ? p.model->modelIdentifier() : std::string(defaultModelIdentifier), "--thinking-display", "summarized",
            "--disable-slash-commands" });
    if (streaming)
        args.push_back("--include-partial-messages");
    if (configuration.disableTools) {
        args.insert(args.end(), { "--permission-mode", "dontAsk", "--tools", "" });
    } else {
        // Each server adds a pattern covering all its tools: "docs" and "wiki" append
        // ",mcp__docs__*,mcp__wiki__*".
        std::string allowed(allowedToolsList);
        for (const auto& server : servers)
            allowed += ",mcp__" + server.slug + "__*";
        // "auto" has every unlisted action checked by a safety classifier that runs only on the
        // provider's own endpoint; behind another base URL the agent refuses each such action
        // outright, so there the actions are asked about through the permission prompt instead.
        const char* permissionMode = p.baseURL ? "default" : "auto";
        std::string tools(toolsList);
        // The question tool needs someone to answer while the program runs, which takes the open
        // input of streaming mode.
        if (streaming)
            tools.append(",").append(questionTool);
        args.insert(args.end(), { "--permission-mode", permissionMode, "--tools", tools, "--allowedTools", allowed });
        // Permission prompts then arrive as control requests on standard output and are answered
        // on standard input, so this too needs streaming.
        if (streaming)
            args.insert(args.end(), { "--permission-prompt-tool", "stdio" });
    }
    if (const auto effort = effortLevel(p.model))
        args.insert(args.end(), { "--effort", *effort });
    // Without its configuration the agent would start without any of the app's tools (build,
    // logs, icons, App Store Connect) and never say so: a turn that needs them does not start.
    std::shared_ptr<RuntimeFile> config;
    // Stays in use when writeMCPConfig returns null, which carries no reason of its own; a
    // FileSystemError replaces it with its description.
    std::string unwritten = "the configuration could not be written";
    try {
        config = writeMCPConfig(executables.vorlixMCP, p.mcpEnvironment, servers);
    } catch (const FileSystemError& error) {
        unwritten = error.description();
        aiLogger().error("Could not hand the MCP configuration to the agent: {}", unwritten);
    }
    if (config) {
        // The path is read before the pointer is moved into the plan.
        args.insert(args.end(), { "--mcp-config", config->path().string() });
        plan.files.push_back(std::move(config));
    } else if (!configuration.disableTools) {
        // With tools disabled, the missing configuration does no harm and the launch goes on
        // without it.
        throw AgentError::failedToStart("The app's tools could not be handed to the agent. " + unwritten);
    }
    if (auto prompt = writeSystemPromptFile(p.additionalSystemPrompt, p.customInstructions)) {
        args.insert(args.end(), { "--append-system-prompt-file", prompt->path.string() });
        // Only a file written for this launch is owned; for the shipped prompt the pointer is null
        // and the plan has nothing to keep.
        if (prompt->owned)
            plan.files.push_back(std::move(prompt->owned));
    }
    for (const auto& folder : p.additionalDirectoryURLs)
        args.insert(args.end(), { "--add-dir", folder.string() });
    if (conversationID) {
        args.insert(args.end(), { "--resume", *conversationID });
        // Forking needs a conversation to fork from, so forkSession has no effect without an ID.
        if (configuration.forkSession)
            args.push_back("--fork-session");
    }
    return plan;
}

// Returns null when the JSON cannot be written, for instance because a value is not valid UTF-8. A
// failure to create the file is thrown as FileSystemError, so callers must handle both.
std::shared_ptr<RuntimeFile> ClaudeLaunch::writeMCPConfig(const std::filesystem::path& toolPath,
    const std::map<std::string, std::string>& mcpEnvironment, const std::vector<ResolvedUserMCPServer>& userMCPServers)
{
    JSON servers = JSON::object();
    JSON env = JSON::object();
    for (const auto& [name, value] : mcpEnvironment)
        env[name] = value;
    servers["vorlix"] = JSON { { "type", "stdio" }, { "command", toolPath.string() }, { "args", JSON::array() }, { "env", env } };
    for (const auto& server : userMCPServers) {
        // A user's server named "vorlix" would overwrite the app's own entry, which has that key.
        // The slug is checked again because this function can be given an unfiltered list.
        if (server.slug == "vorlix" || !isSafeSlug(server.slug))
            continue;
        JSON headers = JSON::object();
        for (const auto& [name, value] : server.headers)
            headers[name] = value;
        // Fully encoded, so that spaces and non-ASCII characters in the address are
        // percent-encoded.
        servers[server.slug] = JSON { { "type", std::string(rawValue(server.transport)) },
            { "url", server.url.toString(QUrl::FullyEncoded).toStdString() }, { "headers", headers } };
    }
    std::string text;
    try {
        text = writeJSON(JSON { { "mcpServers", servers } }, JSONOutputFormatting::prettyPrinted | JSONOutputFormatting::sortedKeys);
    } catch (const std::exception& error) {
        aiLogger().error("Could not write the MCP configuration: {}", error.what());
        return nullptr;
    }
    return RuntimeFile::create("mcp-config-", ".json", text);
}

std::optional<std::string> ClaudeLaunch::composeSystemPrompt(
    const std::optional<std::string>& additionalSystemPrompt, const std::optional<std::string>& customInstructions)
{
    return AgentResources::composeSystemPrompt(additionalSystemPrompt, customInstructions);
}

// Prefers a file composed for this launch, and falls back to the shipped prompt when there is
// nothing to add, nothing was composed or the file cannot be written. The result is empty only if
// that fallback has no shipped file to offer.
std::optional<ClaudeLaunch::PromptFile> ClaudeLaunch::writeSystemPromptFile(
    const std::optional<std::string>& additionalSystemPrompt, const std::optional<std::string>& customInstructions)
{
    const auto shipped = AgentResources::systemPromptFile();
    auto shippedFile = [&]() -> std::optional<PromptFile> {
        if (!shipped)
            return std::nullopt;
        return PromptFile { *shipped, nullptr };
    };
    if (!isPresent(additionalSystemPrompt) && !isPresent(customInstructions))
        return shippedFile();
    const auto text = composeSystemPrompt(additionalSystemPrompt, customInstructions);
    if (!text)
        return shippedFile();
    try {
        auto file = RuntimeFile::create("SystemPrompt-", ".md", *text);
        return PromptFile { file->path(), file };
    } catch (const FileSystemError& error) {
        aiLogger().error("Could not write the system prompt for the agent: {}", error.description());
        return shippedFile();
    }
}

Process::Environment ClaudeLaunch::baseEnvironment(const std::optional<std::string>& baseURL)
{
    auto environment = AgentEnvironment::inherited(baseURL);
    // Keeps gh and git from waiting for input at a prompt nobody would see; they fail instead.
    environment.set("GH_PROMPT_DISABLED", "1");
    environment.set("GIT_TERMINAL_PROMPT", "0");
    // Against a real service the user's own choice stands, whatever it is.
    if (AgentEnvironment::isLocalService(baseURL))
        environment.set(std::string(nonessentialTrafficVariable), "1");
    return environment;
}

Process::Environment ClaudeLaunch::makeEnvironment(const std::optional<std::filesystem::path>& configDirectoryURL,
    const std::optional<std::string>& oauthToken, const std::optional<std::string>& baseURL, bool useOwnLogin)
{
    auto environment = baseEnvironment(baseURL);
    if (configDirectoryURL)
        environment.set("CLAUDE_CONFIG_DIR", configDirectoryURL->string());
    if (baseURL)
        environment.set("ANTHROPIC_BASE_URL", *baseURL);
    // With a login of its own in the folder, the program uses that account and the token travels
    // beside it in a custom header. Otherwise the token itself becomes the program's credential,
    // also when the own login is wanted but the folder holds none.
    if (oauthToken) {
        if (useOwnLogin && configDirectoryURL && ClaudeCodeConfig::isSignedIn(*configDirectoryURL))
            environment.set("ANTHROPIC_CUSTOM_HEADERS", "x-vorlix-session-token: " + *oauthToken);
        else
            environment.set("CLAUDE_CODE_OAUTH_TOKEN", *oauthToken);
    }
    return environment;
}

Process::Environment ClaudeLaunch::makeEnvironment(const std::optional<std::filesystem::path>& configDirectoryURL,
    const std::optional<std::string>& oauthToken, const std::optional<std::string>& baseURL)
{
    // Reads the user's setting at each call, so a change applies from the next launch; if it was
    // never stored, the default holds.
    const bool useOwnLogin
        = ClaudeCodeBringYourOwnKeySetting::read(*UserDefaults::standard()).value_or(ClaudeCodeBringYourOwnKeySetting::defaultValue());
    return makeEnvironment(configDirectoryURL, oauthToken, baseURL, useOwnLogin);
}

} // namespace vorlix
