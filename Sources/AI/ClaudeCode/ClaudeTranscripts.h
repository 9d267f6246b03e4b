#pragma once

#include "AI/Agent/AgentConnection.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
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

    // The configuration folder Claude Code is given, by its name in the folder that holds it.
    static constexpr std::string_view configurationFolderName = "ClaudeConfig";
    // What a sign-out removes once the transcripts are kept elsewhere: the whole configuration
    // folder, the program's settings and every project's transcripts.
    static std::vector<std::filesystem::path> signOutRemovals(const std::filesystem::path& configurationFolder)
    {
        return { configurationFolder };
    }
    // The folders a restore writes a transcript into, where one cut short may leave its
    // temporary file: each project's folder.
    static std::vector<std::filesystem::path> restoreFolders(const std::filesystem::path& configurationFolder);

    const std::optional<std::filesystem::path>& folder() const { return m_folder; }

    std::optional<std::filesystem::path> transcriptFile(const std::string& conversationID) const override;
    StoredConversationLoadResult loadConversation(const std::string& conversationID) const override;
    std::optional<StoredConversationTail> loadConversationTail(const std::string& conversationID, std::int64_t turnLimit) const override;
    bool recordsTitles() const override { return true; }
    // The project folder's files but those that only hold a queued message or a session of
    // another (Claude Code's own side sessions), dated by their first and last records.
    std::vector<ConversationSummary> projectConversations() const override;
    // "<id>.jsonl" in the project's folder.
    std::set<std::string> storedConversationIDs() const override;
    // The bytes become the conversation's file as they are; the name and date are kept in them.
    bool restoreConversation(
        const std::string& conversationID, const std::string& bytes, const std::string& name, Date updatedAt, Existing existing) const override;

    // A record's "timestamp" (ISO 8601, with or without fraction); nothing for any other record.
    static std::optional<Date> transcriptTimestamp(std::string_view record);
    // A file the list leaves out: one that queued a message ("queue-operation" "enqueue" with its
    // content), or whose user or assistant record names another session.
    static bool shouldSkipTranscript(const std::string& conversationID, const std::vector<std::string>& records);

private:
    std::optional<std::filesystem::path> m_folder;
};

} // namespace vorlix
