#pragma once

#include "LocalService/Model/ScriptedMessagesServer.h"
#include "LocalService/Model/ScriptedResponsesServer.h"
#include "Net/HTTPServer/LoopbackHTTPServer.h"

#include <cstddef>
#include <functional>
#include <string>

namespace vorlix {

// The local service's model: it answers the agents' requests of the messages API (Claude Code)
// and of the responses API (Codex) by following a script, one answer per request of a turn,
// titles a turn's commit after what the turn changed, and a new conversation after the words
// that start it. The service checks who asks before a request gets here.
class ScriptedModel {
public:
    // What the model is told in one streaming request of an agent's turn.
    struct ModelTurn {
        const JSON& body;
        // The agent's working directory as it tells the model; empty when it does not.
        std::string workingDirectory;
        // The user's latest words.
        std::string userWords;
        // How many tool results have come back since those words.
        std::size_t toolResults = 0;
    };
    using Script = std::function<ScriptedMessagesServer::Answer(const ModelTurn& turn)>;
    // The same for the responses API, where the working directory is the agent's own.
    using ResponsesScript = std::function<ScriptedResponsesServer::Answer(const ModelTurn& turn)>;

    // The fixed script: the user's words go into NOTES.md through the Write tool, then the
    // model says so and ends the turn.
    static ScriptedMessagesServer::Answer notesScript(const ModelTurn& turn);
    // The service's own script: a new project's app written from the user's words, follow-ups
    // on it, a broken build found and fixed (AppScript); a project without an app gets the
    // words in NOTES.md.
    static ScriptedMessagesServer::Answer appScript(const ModelTurn& turn);
    // The same script for Codex.
    static ScriptedResponsesServer::Answer appResponsesScript(const ModelTurn& turn);

    // One request of the messages API, its path without the service's prefix.
    HTTPServerResponse answerMessages(HTTPServerRequest request);
    // One request of the in-app agent's messages API, its path without the service's prefix:
    // its streaming turns follow the app script in its own tools (inAppAppScript).
    HTTPServerResponse answerInAppMessages(HTTPServerRequest request);
    // One request of the responses API, its path without the service's prefix.
    HTTPServerResponse answerResponses(HTTPServerRequest request);

    void setScript(Script script) { m_script = std::move(script); }
    void setResponsesScript(ResponsesScript script) { m_responsesScript = std::move(script); }
    ScriptedMessagesServer& messages() { return m_messages; }
    ScriptedResponsesServer& responses() { return m_responses; }
    void setRecording(LoopbackHTTPServer::Recording recording)
    {
        m_messages.http().setRecording(recording);
        m_responses.http().setRecording(recording);
    }

private:
    Script m_script = &ScriptedModel::appScript;
    ResponsesScript m_responsesScript = &ScriptedModel::appResponsesScript;
    ScriptedMessagesServer m_messages;
    ScriptedResponsesServer m_responses;
};

} // namespace vorlix
