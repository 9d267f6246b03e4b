#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/AgentError.h"
#include "AI/Model/AIModel.h"
#include "Base/Async/Task.h"
#include "Base/JSON/JSONCoding.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// Single questions to Claude Code, answered by one JSON document on its standard output.
class ClaudeOneShotQuery {
public:
    struct TextQuery {
        std::string prompt;
        std::optional<std::string> oauthToken {};
        std::optional<std::string> baseURL {};
        // Absent: the base folder.
        std::optional<std::filesystem::path> workingDirectory {};
        std::vector<std::filesystem::path> additionalDirectoryURLs {};
        std::optional<std::filesystem::path> configDirectoryURL {};
        std::optional<std::string> conversationID {};
        bool forkSession = false;
        std::optional<AIModel> model {};
    };

    // A tool-less run (resuming and perhaps forking a conversation) whose answer text comes
    // back; nothing for every failure, an error answer or one starting "API Error:".
    static Task<std::optional<std::string>> runTextQuery(TextQuery query, std::stop_token stop = {});
    // The same run started now and asked later: its own start-up is done by the time it is
    // asked. The prompt goes to its input at once (it gives up on an input that stays silent for
    // a few seconds) and the input ends only when it is asked; it reads its input to the end
    // before the conversation it resumes, so the answer is about the conversation as it stands
    // when asked. A program that ended before it was asked is started again then, as
    // runTextQuery starts it; none when no program can be started, and when dropped unasked
    // its program is killed.
    static std::unique_ptr<AgentConnection::ForkedQuery::Prepared> prepareTextQuery(TextQuery query);

    // A run handed a JSON schema; the structured answer decoded as T. Throws AgentError.
    template<class T>
    static Task<T> runStructuredQuery(std::string prompt, JSON schema, AIModel model, std::optional<std::string> oauthToken,
        std::optional<std::string> baseURL, std::stop_token stop = {})
    {
        const JSON output
            = co_await runStructuredQueryJSON(std::move(prompt), std::move(schema), model, std::move(oauthToken), std::move(baseURL), stop);
        try {
            co_return JSONDecoder().decodeFromJSON<T>(output);
        } catch (const DecodingError& error) {
            throw AgentError::requestFailed("Failed to decode structured output: " + error.displayDescription());
        }
    }
    // The answer's "structured_output" as it came.
    static Task<JSON> runStructuredQueryJSON(std::string prompt, JSON schema, AIModel model, std::optional<std::string> oauthToken,
        std::optional<std::string> baseURL, std::stop_token stop = {});

    // "Vorlix" in the user's application support folder: where queries without a folder run.
    static std::optional<std::filesystem::path> baseDirectoryURL();
};

// The answer document of the text query.
struct TextResponseEnvelope {
    bool isError = false;
    std::optional<std::string> result;

    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("is_error", &TextResponseEnvelope::isError), jsonField("result", &TextResponseEnvelope::result) };
    }
};

} // namespace vorlix
