#pragma once

#include "AI/Agent/AgentParameters.h"
#include "AI/Agent/AgentResources.h"
#include "AI/Agent/RuntimeFile.h"
#include "AI/Agent/ToolPermissionRequest.h"
#include "Base/Process/Process.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// How one Claude Code process is set up for a turn or a one-shot query.
struct ClaudeAgentConfiguration {
    AgentParameters parameters;
    // No tools at all (the one-shot text query).
    bool disableTools = false;
    // Fork the resumed conversation instead of continuing it.
    bool forkSession = false;
};

// Everything decided before a Claude Code process starts: where the programs are, its argument
// list, the files it reads at start and its environment.
class ClaudeLaunch {
public:
    // Automatic memory off and onboarding done; travels inline, no settings file is written.
    static constexpr std::string_view settingsLiteral = R"({"autoMemoryEnabled":false,"hasCompletedOnboarding":true})";
    static constexpr std::string_view defaultModelIdentifier = "claude-sonnet-4-6";
    static constexpr std::string_view toolsList = "WebSearch,WebFetch,Read,Edit,Write,Grep,Glob,Bash";
    // Offered beside toolsList only while the permission prompt reaches us: its questions wait
    // for the user's answer there, and with no one to answer they would only fail.
    static constexpr std::string_view questionTool = ToolPermissionRequest::questionToolName;
    static constexpr std::string_view allowedToolsList = "Read,Edit,Write,Grep,Glob,WebSearch,WebFetch,mcp__vorlix__*";
    static constexpr std::string_view userInstructionsPreamble = AgentResources::userInstructionsPreamble;
    // Where the application's resources are: the folder this variable names (an absolute path).
    // It holds "riviza-zover" with "claude" and "vorlixMCP", and the agent's "SystemPrompt.md".
    static constexpr const char* resourcesVariable = AgentResources::variable;

    struct Executables {
        std::filesystem::path claude;
        std::filesystem::path vorlixMCP;
    };

    // The program, its arguments and the files they name, which must outlive the process.
    struct Plan {
        std::filesystem::path executable;
        std::vector<std::string> arguments;
        std::vector<std::shared_ptr<RuntimeFile>> files;
    };

    // The appended system prompt: the shipped one, or a composed one this start owns.
    struct PromptFile {
        std::filesystem::path path;
        std::shared_ptr<RuntimeFile> owned;
    };

    static std::optional<std::filesystem::path> resourcesFolder();
    // Whether a launch needs the MCP tool beside "claude".
    enum class Tool { needed, notNeeded };
    // Throws executableNotFound when a program (or the resources folder) is missing, and
    // failedToStart when "claude" is not executable. The tool is needed only when asked for.
    static Executables locateExecutables(Tool tool = Tool::needed);

    // A conversation streamed both ways, or one query answered with one JSON result.
    enum class Mode { streaming, oneShot };
    // Throws AgentError. Writes the MCP configuration and, when there is custom text, a prompt
    // file. A launch with tools whose configuration cannot be written fails with failedToStart,
    // saying which folder or file and why; one without tools goes on without it.
    static Plan makeArguments(
        const ClaudeAgentConfiguration& configuration, const std::optional<std::string>& conversationID, Mode mode);

    // Nothing when the configuration cannot be serialised; throws FileSystemError when it
    // cannot be written.
    static std::shared_ptr<RuntimeFile> writeMCPConfig(const std::filesystem::path& toolPath,
        const std::map<std::string, std::string>& mcpEnvironment, const std::vector<ResolvedUserMCPServer>& userMCPServers);
    static std::optional<PromptFile> writeSystemPromptFile(
        const std::optional<std::string>& additionalSystemPrompt, const std::optional<std::string>& customInstructions);
    static std::optional<std::string> composeSystemPrompt(
        const std::optional<std::string>& additionalSystemPrompt, const std::optional<std::string>& customInstructions);

    // Claude Code's switch for everything it sends beside its model requests.
    static constexpr std::string_view nonessentialTrafficVariable = "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC";
    // Ours without the user's provider credentials, with the prompts switched off, and on the
    // embedded service the traffic beside the model's too.
    static Process::Environment baseEnvironment(const std::optional<std::string>& baseURL);
    // The base environment plus the configuration folder, the base URL and the credential: as
    // the agent's own (CLAUDE_CODE_OAUTH_TOKEN), or as a header beside the user's own sign-in
    // when they chose it and the folder is signed in.
    static Process::Environment makeEnvironment(const std::optional<std::filesystem::path>& configDirectoryURL,
        const std::optional<std::string>& oauthToken, const std::optional<std::string>& baseURL, bool useOwnLogin);
    // The same with the user's own-login setting read from the settings.
    static Process::Environment makeEnvironment(const std::optional<std::filesystem::path>& configDirectoryURL,
        const std::optional<std::string>& oauthToken, const std::optional<std::string>& baseURL);

    // Slugs reach tool patterns and configuration keys, so only [a-z0-9_-]+ is let through.
    static bool isSafeSlug(std::string_view slug);
    // The user servers whose slugs are safe; the others are logged and dropped.
    static std::vector<ResolvedUserMCPServer> safeServers(const std::vector<ResolvedUserMCPServer>& servers);
};

} // namespace vorlix
