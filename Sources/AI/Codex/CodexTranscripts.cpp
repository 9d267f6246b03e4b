#include "AI/Codex/CodexTranscripts.h"

#include "AI/Agent/TranscriptFile.h"
#include "AI/Codex/CodexOutputParser.h"

namespace vorlix {

namespace fs = std::filesystem;

std::optional<fs::path> CodexTranscripts::transcriptFile(const std::string& conversationID) const
{
    if (!m_configDirectoryURL || !TranscriptFile::isFileName(conversationID))
        return std::nullopt;
    const std::string suffix = conversationID + ".jsonl";
    std::error_code error;
    fs::recursive_directory_iterator it(*m_configDirectoryURL / "sessions", error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".")) {
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        if (name.ends_with(suffix) && it->is_regular_file(error))
            return it->path();
    }
    return std::nullopt;
}

StoredConversationLoadResult CodexTranscripts::loadConversation(const std::string& conversationID) const
{
    const auto file = transcriptFile(conversationID);
    const auto text = file ? TranscriptFile::readText(*file) : std::nullopt;
    return text ? CodexOutputParser::parseStoredSession(*text) : StoredConversationLoadResult {};
}

} // namespace vorlix
