#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Net/HTTPServer/LoopbackHTTPServer.h"
#include "LocalService/Model/MarkedAnswers.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The model provider's Responses API as Codex reaches it through a custom model provider:
// "POST /v1/responses" gets the scripted answers in order as SSE (response.created, the output
// item added and done, text deltas, response.completed with usage); with none scripted, a
// short text. Every request is recorded by the underlying LoopbackHTTPServer.
class ScriptedResponsesServer {
public:
    struct Answer {
        HTTPServerResponse response;
    };

    static Answer text(const std::string& text);
    // A call of the function tool of that name, with these arguments; a tool offered inside a
    // namespace tool is called by its own name and the namespace's.
    static Answer functionCall(
        const std::string& callID, const std::string& name, const JSON& arguments, const std::optional<std::string>& toolNamespace = {});
    // A call of the agent's shell tool ("exec_command") running this command.
    static Answer shellCommand(const std::string& callID, const std::string& command);
    // A new file of this text (relative to the project) written by a patch handed to the shell
    // tool: without the model's metadata (not fetched offline) the agent offers no patch tool,
    // and takes such a patch over as a file change of its own.
    static Answer shellPatchAddingFile(const std::string& callID, const std::string& relativePath, const std::string& text);
    // A text that starts and then stays open until releaseHeld() or the client goes.
    static Answer stalled(const std::string& firstText);

    ScriptedResponsesServer();

    // "http://127.0.0.1:<port>", without "/v1".
    std::string baseURL() const;
    // Answers a request that reached another server standing in front of this one (the
    // service's model proxy), its path given without the proxy's prefix; it is recorded with
    // the requests made here.
    HTTPServerResponse answerForwarded(HTTPServerRequest request);
    void enqueue(Answer answer);
    // An answer only for a request whose body holds `marker`; these go before the common queue.
    void enqueue(Answer answer, std::string marker) { m_markedAnswers.push(std::move(marker), std::move(answer)); }
    // Requests for structured output (a title) are answered from their own queue, so that a
    // title written beside a turn never takes the turn's scripted answers.
    void enqueueStructured(Answer answer);
    // The JSON bodies of the responses requests, in order.
    std::vector<JSON> requests() const;
    LoopbackHTTPServer& http() { return m_server; }

private:
    HTTPServerResponse answer(const HTTPServerRequest& request);

    LoopbackHTTPServer m_server;
    std::vector<HTTPServerRequest> m_forwarded;
    std::deque<Answer> m_answers;
    MarkedAnswers<Answer> m_markedAnswers;
    std::deque<Answer> m_structuredAnswers;
};

} // namespace vorlix
