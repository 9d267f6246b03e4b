#pragma once

#include "AI/Agent/ContentPart.h"
#include "Base/JSON/CodingPath.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The JSON-RPC messages the driver writes to a Codex app-server. Each kind of request always
// carries the same id, so a response is recognised by its id alone and no table of pending
// requests is needed.
namespace CodexRequestID {
inline constexpr std::int64_t initialize = 1;
inline constexpr std::int64_t thread = 2; // start, resume or fork
inline constexpr std::int64_t turn = 3;
inline constexpr std::int64_t unsubscribe = 4;
} // namespace CodexRequestID

// One message as a line: the object and a line feed; a notification has no id. Empty when the
// object cannot be written.
std::string jsonRPCLine(std::optional<std::int64_t> id, std::string_view method, const JSON& params);

struct CodexAppServerRequestBuilder {
    std::filesystem::path projectURL;
    std::optional<std::string> developerInstructions {};
    std::optional<std::string> modelName {};
    std::optional<std::string> reasoningEffort {};

    // "initialize" followed at once by "initialized".
    static std::string initialize(std::string_view version = "0");
    static std::string initialized();

    // The parameters both "thread/start" and "thread/resume" of the main session carry.
    JSON threadParams() const;
    std::string mainThreadStart() const;
    std::string mainThreadResume(const std::string& threadID) const;
    std::string userTurnStart(const std::string& threadID, const std::vector<ContentPart>& message) const;

    // The forked read-only query over an existing thread.
    std::string threadFork(const std::string& sourceThreadID) const;
    std::string turnStart(const std::string& threadID, const std::string& prompt) const;

    // The title thread: its own small model, read-only, nothing kept.
    std::string threadStart() const;
    std::string titleTurnStart(const std::string& threadID, const std::string& prompt) const;

    static std::string threadUnsubscribe(const std::string& threadID);

    // The input items of one user message: one text item first, then the images.
    static JSON inputItems(const std::vector<ContentPart>& message);
};

} // namespace vorlix
