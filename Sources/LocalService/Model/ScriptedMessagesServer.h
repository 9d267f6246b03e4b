#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Net/HTTPServer/LoopbackHTTPServer.h"
#include "LocalService/Model/MarkedAnswers.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The model provider's Messages API as agents reach it through a base URL: streaming
// "POST /v1/messages" requests get the scripted answers in order, as SSE; non-streaming ones
// get a one-line text message; "/v1/messages/count_tokens" gets a count. A request for
// structured output (the title Claude Code asks for a conversation) is answered from a queue of
// its own, so that a title asked beside a turn never takes the turn's answers. Every request is
// recorded by the underlying LoopbackHTTPServer.
class ScriptedMessagesServer {
public:
    // One scripted answer to a streaming request.
    struct Answer {
        HTTPServerResponse response;
    };

    // A message of one text block, sent in chunks of the given count.
    static Answer text(const std::string& text, std::size_t chunks = 2);
    // A message of one tool call whose input arrives as JSON text in two chunks.
    static Answer toolUse(const std::string& id, const std::string& name, const JSON& input);
    // An API failure, with the provider's error object.
    static Answer error(int status, const std::string& type, const std::string& message);
    // A text message that starts and then stays open until releaseHeld() or the client goes.
    static Answer stalled(const std::string& firstText);

    // Building blocks of answers written event by event (each event as its JSON object).
    static JSON messageStartEvent(const std::string& messageID, JSON usage = JSON { { "input_tokens", 12 }, { "output_tokens", 1 } });
    static std::vector<JSON> textBlockEvents(int index, const std::string& text, std::size_t chunks = 1);
    // The input arrives as these pieces of JSON text, one input_json_delta each.
    static std::vector<JSON> toolUseBlockEvents(int index, const std::string& id, const std::string& name, const std::vector<std::string>& inputPieces);
    static std::vector<JSON> thinkingBlockEvents(int index, const std::string& thinking, const std::string& signature);
    static std::vector<JSON> messageEndEvents(const std::string& stopReason, int outputTokens);
    // An answer of exactly these events, as SSE. Its response may then be changed: a hold
    // before one of the events (holdBeforePart), a cut instead of a proper end (cutAtEnd).
    static Answer events(const std::vector<JSON>& events);
    // A whole message: its start, the blocks' events in order, and its end.
    static Answer message(const std::vector<std::vector<JSON>>& blocks, const std::string& stopReason = "end_turn");

    // A request for output of a JSON schema: a conversation's title.
    static bool asksForStructuredOutput(const JSON& body);

    ScriptedMessagesServer();

    // "http://127.0.0.1:<port>", without "/v1".
    std::string baseURL() const;
    // Answers a request that reached another server standing in front of this one (the
    // service's model proxy), its path given without the proxy's prefix; it is recorded with
    // the requests made here.
    HTTPServerResponse answerForwarded(HTTPServerRequest request);
    void enqueue(Answer answer);
    // An answer only for a request whose body holds `marker`; these go before the common queue.
    void enqueue(Answer answer, std::string marker) { m_markedAnswers.push(std::move(marker), std::move(answer)); }
    // The answers to structured requests, in order; with none, a title of "Untitled".
    void enqueueStructured(Answer answer) { m_structuredAnswers.push_back(std::move(answer)); }
    // Drops every scripted answer not taken yet, marked ones included.
    void dropAnswers()
    {
        m_answers.clear();
        m_markedAnswers.clear();
    }
    // When no answer is scripted: this text.
    void setDefaultText(std::string text) { m_defaultText = std::move(text); }
    // Every message request, streaming or not, fails with this from now on (agents retry
    // without streaming after a failed stream).
    void failAll(int status, std::string type, std::string message);

    // Answers "/v1/messages/count_tokens" with what `counter` says of the request's body; a
    // nullopt answers 500 (an api_error). Without a counter every count is 12.
    using TokenCounter = std::function<std::optional<std::int64_t>(const JSON& body)>;
    void setTokenCounter(TokenCounter counter) { m_tokenCounter = std::move(counter); }

    // The JSON bodies of the streaming message requests of turns (a title's left out), in order.
    std::vector<JSON> streamedRequests() const;
    // The streaming message requests of turns themselves (with their headers), in order.
    std::vector<HTTPServerRequest> streamedHttpRequests() const;
    // The JSON bodies of the token-count requests, in order.
    std::vector<JSON> countRequests() const;
    std::size_t pendingAnswers() const { return m_answers.size(); }
    LoopbackHTTPServer& http() { return m_server; }

private:
    HTTPServerResponse answer(const HTTPServerRequest& request);
    std::vector<HTTPServerRequest> received() const;

    LoopbackHTTPServer m_server;
    std::vector<HTTPServerRequest> m_forwarded;
    std::deque<Answer> m_answers;
    MarkedAnswers<Answer> m_markedAnswers;
    std::deque<Answer> m_structuredAnswers;
    std::string m_defaultText = "Done.";
    std::optional<Answer> m_failure;
    TokenCounter m_tokenCounter;
};

} // namespace vorlix
