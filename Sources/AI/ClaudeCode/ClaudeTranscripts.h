#pragma once

#include "AI/Agent/AgentConnection.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// The conversations Claude Code keeps for one project folder: one JSON-lines file per
// conversation in "<configuration>/projects/<the project folder's path as one name>".
class ClaudeTranscripts final : public AgentConnection::StoredTranscripts {
public:
    // No folder without a configuration folder: Claude Code's default one is not ours to read.
    ClaudeTranscripts(const std::optional<std::filesystem::path>& configDirectoryURL, const std::filesystem::path& projectURL);

    // Every UTF-16 code unit but an ASCII letter or digit becomes one "-", as Claude Code names
    // a project's folder; a name longer than 200 is cut there and told apart by a hash.
    static std::string projectFolderName(std::string_view path);

    const std::optional<std::filesystem::path>& folder() const { return m_folder; }

    std::optional<std::filesystem::path> transcriptFile(const std::string& conversationID) const override;
    StoredConversationLoadResult loadConversation(const std::string& conversationID) const override;
    std::optional<StoredConversationTail> loadConversationTail(const std::string& conversationID, std::int64_t turnLimit) const override;
    bool recordsTitles() const override { return true; }
    std::vector<ConversationRecords> projectConversations() const override;

private:
    std::optional<std::filesystem::path> m_folder;
};

} // namespace vorlix
