#pragma once

#include "AI/Agent/ContentPart.h"
#include "AI/Model/AIModel.h"
#include "Base/Async/Task.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// Short exchanges with a second Codex process: a question asked on an ephemeral fork of a
// conversation's thread, and the title of a new conversation. Neither ever fails: every
// failure, a turn that ends without completing and a query that outlives its time limit give
// no answer.
namespace CodexQuery {

inline constexpr auto defaultTimeout = std::chrono::seconds(120);

struct AnswerEvent {
    enum class Kind { replace, append, turnCompleted, turnEnded };
    Kind kind;
    std::string text {};
};

// What one output line of a query process contributes to the answer of the thread.
std::optional<AnswerEvent> answerEvent(std::string_view line, std::string_view threadID);

// The texts of a user message a title is written for, joined; reminders the app adds are left out.
std::optional<std::string> titleText(const std::vector<ContentPart>& message);
// The instruction text followed by the first 2,000 characters of the title text.
std::string titlePrompt(std::string_view titleText);
std::optional<std::string> titleFromAnswer(std::string_view answer);
// One clean line of at most 36 characters.
std::optional<std::string> sanitizeTitle(std::string_view raw);
// The "thread/name/updated" notification that publishes a title, without a line feed.
std::string titleUpdateLine(const std::string& threadID, const std::string& title);

struct Credentials {
    std::filesystem::path projectURL;
    std::optional<std::filesystem::path> configDirectoryURL {};
    std::optional<std::string> oauthToken {};
    std::optional<std::string> baseURL {};
    std::map<std::string, std::string> additionalEnvironment {};
    // The "codex" program; by default the one in the application's agent folder.
    std::optional<std::filesystem::path> executable {};
};

Task<std::optional<std::string>> runForkedQuery(std::string prompt, Credentials credentials, std::optional<std::string> sourceThreadID,
    std::optional<AIModel> model, std::chrono::milliseconds timeout = defaultTimeout, std::stop_token stop = {});

Task<std::optional<std::string>> runTitleQuery(
    std::string text, Credentials credentials, std::chrono::milliseconds timeout = defaultTimeout, std::stop_token stop = {});

} // namespace CodexQuery

} // namespace vorlix
