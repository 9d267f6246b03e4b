#pragma once

#include "AI/Agent/AgentConnection.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlix {

// The sessions Codex keeps below "<configuration>/sessions", in dated folders, one JSON-lines
// file per thread whose name ends with the thread's identifier. The folder is shared by every
// project, so none of it is listed per project.
class CodexTranscripts final : public AgentConnection::StoredTranscripts {
public:
    explicit CodexTranscripts(std::optional<std::filesystem::path> configDirectoryURL) : m_configDirectoryURL(std::move(configDirectoryURL))
    { }

    // The configuration folder Codex is given, by its name in the folder that holds it.
    static constexpr std::string_view configurationFolderName = "CodexConfig";
    // What a sign-out removes once the transcripts are kept elsewhere: the whole configuration
    // folder, the program's settings, its session index and every session.
    static std::vector<std::filesystem::path> signOutRemovals(const std::filesystem::path& configurationFolder)
    {
        return { configurationFolder };
    }
    // The folders a restore writes into, where one cut short may leave its temporary file: the
    // configuration folder (the session index) and every folder below its sessions.
    static std::vector<std::filesystem::path> restoreFolders(const std::filesystem::path& configurationFolder);

    // The first file below the sessions folder whose name ends with "<id>.jsonl", hidden entries
    // skipped.
    std::optional<std::filesystem::path> transcriptFile(const std::string& conversationID) const override;
    StoredConversationLoadResult loadConversation(const std::string& conversationID) const override;
    // A session file is only read whole.
    std::optional<StoredConversationTail> loadConversationTail(const std::string&, std::int64_t) const override { return std::nullopt; }
    // Titles are published as notifications of the running session, not kept in its file.
    bool recordsTitles() const override { return false; }
    std::vector<ConversationSummary> projectConversations() const override { return {}; }
    // "rollout-<yyyy-mm-ddThh-mm-ss>-<id>.jsonl" anywhere below the sessions folder, whichever
    // project the thread was of.
    std::set<std::string> storedConversationIDs() const override;
    // The file is named from the session record on the transcript's first line, which must be
    // the conversation's own (rolloutURL); the thread is added to the session index under the
    // name and date unless it is listed there.
    bool restoreConversation(
        const std::string& conversationID, const std::string& bytes, const std::string& name, Date updatedAt, Existing existing) const override;

    // Codex's own naming of a restored transcript: sessions/<yyyy>/<mm>/<dd>/rollout-<time>-<id>.jsonl,
    // from the session record on its first line (none when that names another session).
    static std::optional<std::filesystem::path> rolloutURL(
        const std::filesystem::path& configDirectory, const std::string& sessionID, const std::string& transcript);
    static std::optional<std::pair<std::string, Date>> firstLineSessionMeta(const std::string& transcript);
    static std::optional<std::pair<std::string, Date>> parseSessionMeta(std::string_view line);
    // Adds the session to Codex's session index unless it is there; never fails.
    static void appendSessionIndexEntry(
        const std::filesystem::path& configDirectory, const std::string& sessionID, const std::string& threadName, Date updatedAt);

private:
    std::optional<std::filesystem::path> m_configDirectoryURL;
};

} // namespace vorlix
