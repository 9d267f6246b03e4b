#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Support/HttpTestServer.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// The model provider's Messages API as agents reach it through a base URL: streaming
// "POST /v1/messages" requests get the scripted answers in order, as SSE; non-streaming ones
// get a one-line text message; "/v1/messages/count_tokens" gets a count. Every request is
// recorded by the underlying HttpTestServer.
class FakeMessagesServer {
public:
    // One scripted answer to a streaming request.
    struct Answer {
        HttpResponse response;
    };

    // A message of one text block, sent in chunks of the given count.
    static Answer text(const std::string& text, std::size_t chunks = 2);
    // A message of one tool call whose input arrives as JSON text in two chunks.
    static Answer toolUse(const std::string& id, const std::string& name, const JSON& input);
    // An API failure, with the provider's error object.
    static Answer error(int status, const std::string& type, const std::string& message);
    // A text message that starts and then stays open until releaseHeld() or the client goes.
    static Answer stalled(const std::string& firstText);

    FakeMessagesServer();

    // "http://127.0.0.1:<port>", without "/v1".
    std::string baseURL() const;
    void enqueue(Answer answer);
    // When no answer is scripted: this text.
    void setDefaultText(std::string text) { m_defaultText = std::move(text); }
    // Every message request, streaming or not, fails with this from now on (agents retry
    // without streaming after a failed stream).
    void failAll(int status, std::string type, std::string message);

    // The JSON bodies of the streaming message requests, in order.
    std::vector<JSON> streamedRequests() const;
    std::size_t pendingAnswers() const { return m_answers.size(); }
    HttpTestServer& http() { return m_server; }

private:
    HttpResponse answer(const HttpRequest& request);

    HttpTestServer m_server;
    std::deque<Answer> m_answers;
    std::string m_defaultText = "Done.";
    std::optional<Answer> m_failure;
    std::size_t m_messageCount = 0;
};

} // namespace vorlix::test
