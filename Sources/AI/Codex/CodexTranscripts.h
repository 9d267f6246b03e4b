#pragma once

#include "AI/Agent/AgentConnection.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The sessions Codex keeps below "<configuration>/sessions", in dated folders, one JSON-lines
// file per thread whose name ends with the thread's identifier. The folder is shared by every
// project, so none of it is listed per project.
class CodexTranscripts final : public AgentConnection::StoredTranscripts {
public:
    explicit CodexTranscripts(std::optional<std::filesystem::path> configDirectoryURL) : m_configDirectoryURL(std::move(configDirectoryURL))
    { }

    // The first file below the sessions folder whose name ends with "<id>.jsonl", hidden entries
    // skipped.
    std::optional<std::filesystem::path> transcriptFile(const std::string& conversationID) const override;
    StoredConversationLoadResult loadConversation(const std::string& conversationID) const override;
    // A session file is only read whole.
    std::optional<StoredConversationTail> loadConversationTail(const std::string&, std::int64_t) const override { return std::nullopt; }
    // Titles are published as notifications of the running session, not kept in its file.
    bool recordsTitles() const override { return false; }
    std::vector<ConversationRecords> projectConversations() const override { return {}; }

private:
    std::optional<std::filesystem::path> m_configDirectoryURL;
};

} // namespace vorlix
