#pragma once

#include "AI/ClaudeCode/ClaudeTranscripts.h"
#include "AppServer/Server/AgentProvisioning.h"
#include "AppServer/Server/AppServer.h"

#include <filesystem>

namespace vorlix::test {

// Where the server's Claude Code agent keeps the project's transcripts, as the agent names it:
// tests write and read those files to see what the server makes of them. Throws as the
// project's folder does for an identifier that is not one path component.
inline std::filesystem::path claudeTranscriptFolder(const AppServer& server, const AgentProject::ID& projectID)
{
    return *ClaudeTranscripts(server.agentProvisioning().agentConfigurationDirectoryURL(Conversation::legacyDefaultModel),
        server.agentProvisioning().projectDirectoryURL(projectID))
                .folder();
}

} // namespace vorlix::test
