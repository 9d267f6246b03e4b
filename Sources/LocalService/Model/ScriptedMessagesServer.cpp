/*
 * Builds canned Messages API replies, as SSE streams or JSON bodies, and hands them out over
 * loopback HTTP. The static builders turn text, tool input or hand-written events into an Answer,
 * which is queued ahead of the request that will take it. The server's own handler and
 * answerForwarded() both end in answer(), so local and forwarded requests draw on the same queues.
 * A streaming request tries the structured queue if it asks for a schema, otherwise the marked
 * answers, then the common queue, then the default text. The request lists are rebuilt from the
 * recorded requests on every call.
 */
#include "LocalService/Model/ScriptedMessagesServer.h"

#include "Base/Core/Crypto.h"
#include "Base/JSON/JSONWriter.h"

namespace vorlix {

namespace {

// The SSE event name is copied from the payload's own `type`, so the two cannot disagree. `data`
// must be an object with a string under that key.
SSEEvent event(const JSON& data)
{
    return SSEEvent { data["type"].get<std::string>(), writeJSON(data), {}, {} };
}

std::vector<SSEEvent> messageStart(const std::string& id)
{
    return { event(JSON { { "type", "message_start" },
        { "message",
            JSON { { "id", id }, { "type", "message" }, { "role", "assistant" }, { "model", "claude-sonnet-4-6" },
                { "content", JSON::array() }, { "stop_reason", nullptr }, { "stop_sequence", nullptr },
                { "usage", JSON { { "input_tokens", 12 }, { "output_tokens", 1 } } } } } }) };
}

// Closes block 0 and then the message, so it suits only a message with a single block. The stop
// reason, null in messageStart(), is given its value here.
void appendEnd(std::vector<SSEEvent>& events, const std::string& stopReason, int outputTokens)
{
    events.push_back(event(JSON { { "type", "content_block_stop" }, { "index", 0 } }));
    events.push_back(
        event(JSON { { "type", "message_delta" }, { "delta", JSON { { "stop_reason", stopReason }, { "stop_sequence", nullptr } } },
            { "usage", JSON { { "output_tokens", outputTokens } } } }));
    events.push_back(event(JSON { { "type", "message_stop" } }));
}

// Leaves both the block and the message open: text() closes them with appendEnd(), while stalled()
// relies on them staying open.
std::vector<SSEEvent> textEvents(const std::string& id, const std::string& text, std::size_t chunks)
{
    auto events = messageStart(id);
    events.push_back(event(
        JSON { { "type", "content_block_start" }, { "index", 0 }, { "content_block", JSON { { "type", "text" }, { "text", "" } } } }));
    // Rounds up so that no more than `chunks` pieces result: length 10 in 3 chunks gives size 4
    // and pieces of 4, 4 and 2. There can be fewer: length 4 in 3 chunks gives size 2 and two
    // pieces. An empty text sends no delta at all.
    const std::size_t size = chunks == 0 ? text.size() : (text.size() + chunks - 1) / chunks;
    for (std::size_t at = 0; at < text.size(); at += std::max<std::size_t>(size, 1)) {
        events.push_back(event(JSON { { "type", "content_block_delta" }, { "index", 0 },
            { "delta", JSON { { "type", "text_delta" }, { "text", text.substr(at, size) } } } }));
    }
    return events;
}

// Every scripted message gets an id of its own, as the provider's do: the service starts again
// with every start of the app, and a conversation goes on across them. The agent keeps the ids
// in its transcript and the app tells a conversation's messages apart by them, so an id that
// numbered from one again would stand for a message of an earlier start.
std::string nextScriptedID(const char* kind)
{
    return std::string("msg_") + kind + "_" + randomHex(12);
}

} // namespace

ScriptedMessagesServer::Answer ScriptedMessagesServer::text(const std::string& text, std::size_t chunks)
{
    auto events = textEvents(nextScriptedID("text"), text, chunks);
    // The output token count is a fixed figure, whatever the length of the text.
    appendEnd(events, "end_turn", 7);
    return { HTTPServerResponse::eventStream(events) };
}

ScriptedMessagesServer::Answer ScriptedMessagesServer::toolUse(const std::string& id, const std::string& name, const JSON& input)
{
    auto events = messageStart(nextScriptedID("tool"));
    // The block opens with an empty input object; the real input follows as fragments of JSON
    // text, which the client joins and parses once the block stops.
    events.push_back(event(JSON { { "type", "content_block_start" }, { "index", 0 },
        { "content_block", JSON { { "type", "tool_use" }, { "id", id }, { "name", name }, { "input", JSON::object() } } } }));
    const std::string json = writeJSON(input);
    // Split between characters: half of a UTF-8 sequence is no text a provider would send.
    std::size_t half = json.size() / 2;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the byte that
    // starts it. In the 9-byte text {"aé":1} the middle is 4, the second byte of é; it moves to 3
    // and the pieces are {"a and é":1}.
    while (half > 0 && (static_cast<unsigned char>(json[half]) & 0xC0) == 0x80)
        --half;
    for (const auto& chunk : { json.substr(0, half), json.substr(half) }) {
        events.push_back(event(JSON { { "type", "content_block_delta" }, { "index", 0 },
            { "delta", JSON { { "type", "input_json_delta" }, { "partial_json", chunk } } } }));
    }
    appendEnd(events, "tool_use", 9);
    return { HTTPServerResponse::eventStream(events) };
}

// Sent as a plain JSON body with an HTTP error status, not as SSE: the request fails before any
// stream begins.
ScriptedMessagesServer::Answer ScriptedMessagesServer::error(int status, const std::string& type, const std::string& message)
{
    const JSON body { { "type", "error" }, { "error", JSON { { "type", type }, { "message", message } } } };
    return { HTTPServerResponse::json(status, writeJSON(body)) };
}

ScriptedMessagesServer::Answer ScriptedMessagesServer::stalled(const std::string& firstText)
{
    auto response = HTTPServerResponse::eventStream(textEvents(nextScriptedID("stalled"), firstText, 1));
    // The hold comes after the last delta. Even when it is released, no content_block_stop or
    // message_stop follows, because none is among the events.
    response.hold = HTTPServerResponse::Hold::BeforeEnd;
    return { std::move(response) };
}

JSON ScriptedMessagesServer::messageStartEvent(const std::string& messageID, JSON usage)
{
    return JSON { { "type", "message_start" },
        { "message",
            JSON { { "id", messageID }, { "type", "message" }, { "role", "assistant" }, { "model", "claude-sonnet-4-6" },
                { "content", JSON::array() }, { "stop_reason", nullptr }, { "stop_sequence", nullptr }, { "usage", std::move(usage) } } } };
}

// `index` is the block's place in its message. The block's events are complete, from start to
// stop, so blocks can be joined one after another.
std::vector<JSON> ScriptedMessagesServer::textBlockEvents(int index, const std::string& text, std::size_t chunks)
{
    std::vector<JSON> events { JSON { { "type", "content_block_start" }, { "index", index },
        { "content_block", JSON { { "type", "text" }, { "text", "" } } } } };
    // The lower bound of 1 keeps the loop's step from being zero. More chunks than characters
    // simply gives fewer deltas: "abc" in 5 chunks has size 1 and makes three.
    const std::size_t size = std::max<std::size_t>(chunks == 0 ? text.size() : (text.size() + chunks - 1) / chunks, 1);
    for (std::size_t at = 0; at < text.size(); at += size)
        events.push_back(JSON { { "type", "content_block_delta" }, { "index", index },
            { "delta", JSON { { "type", "text_delta" }, { "text", text.substr(at, size) } } } });
    events.push_back(JSON { { "type", "content_block_stop" }, { "index", index } });
    return events;
}

// The pieces are passed on unparsed, so a test can cut the JSON anywhere or leave it incomplete.
// An empty list gives a block with no delta.
std::vector<JSON> ScriptedMessagesServer::toolUseBlockEvents(
    int index, const std::string& id, const std::string& name, const std::vector<std::string>& inputPieces)
{
    std::vector<JSON> events { JSON { { "type", "content_block_start" }, { "index", index },
        { "content_block", JSON { { "type", "tool_use" }, { "id", id }, { "name", name }, { "input", JSON::object() } } } } };
    for (const std::string& piece : inputPieces)
        events.push_back(JSON { { "type", "content_block_delta" }, { "index", index },
            { "delta", JSON { { "type", "input_json_delta" }, { "partial_json", piece } } } });
    events.push_back(JSON { { "type", "content_block_stop" }, { "index", index } });
    return events;
}

// The signature has a delta of its own, after the thinking text and before the block stops.
std::vector<JSON> ScriptedMessagesServer::thinkingBlockEvents(int index, const std::string& thinking, const std::string& signature)
{
    return {
        JSON { { "type", "content_block_start" }, { "index", index },
            { "content_block", JSON { { "type", "thinking" }, { "thinking", "" }, { "signature", "" } } } },
        JSON { { "type", "content_block_delta" }, { "index", index }, { "delta", JSON { { "type", "thinking_delta" }, { "thinking", thinking } } } },
        JSON { { "type", "content_block_delta" }, { "index", index },
            { "delta", JSON { { "type", "signature_delta" }, { "signature", signature } } } },
        JSON { { "type", "content_block_stop" }, { "index", index } },
    };
}

// Unlike appendEnd() this sends no content_block_stop, since the block builders each send their
// own; it therefore fits a message with any number of blocks.
std::vector<JSON> ScriptedMessagesServer::messageEndEvents(const std::string& stopReason, int outputTokens)
{
    return {
        JSON { { "type", "message_delta" }, { "delta", JSON { { "stop_reason", stopReason }, { "stop_sequence", nullptr } } },
            { "usage", JSON { { "output_tokens", outputTokens } } } },
        JSON { { "type", "message_stop" } },
    };
}

// Neither the order nor the completeness of the events is checked: they go out as given. Each one
// needs a string `type` for event() to read.
ScriptedMessagesServer::Answer ScriptedMessagesServer::events(const std::vector<JSON>& events)
{
    std::vector<SSEEvent> sse;
    sse.reserve(events.size());
    for (const JSON& e : events)
        sse.push_back(event(e));
    return { HTTPServerResponse::eventStream(sse) };
}

// The blocks keep the indexes their builders were given, so the caller must number them to match
// their order here: 0, 1 and so on.
ScriptedMessagesServer::Answer ScriptedMessagesServer::message(const std::vector<std::vector<JSON>>& blocks, const std::string& stopReason)
{
    std::vector<JSON> all { messageStartEvent(nextScriptedID("message")) };
    for (const auto& block : blocks)
        all.insert(all.end(), block.begin(), block.end());
    for (JSON& end : messageEndEvents(stopReason, 9))
        all.push_back(std::move(end));
    return events(all);
}

ScriptedMessagesServer::ScriptedMessagesServer()
{
    // The handler holds `this`, so the object must stay at the same address for as long as
    // m_server may call it.
    m_server.setHandler([this](const HTTPServerRequest& request) { return answer(request); });
}

std::string ScriptedMessagesServer::baseURL() const
{
    return "http://127.0.0.1:" + std::to_string(m_server.port());
}

HTTPServerResponse ScriptedMessagesServer::answerForwarded(HTTPServerRequest request)
{
    // Forwarded requests do not pass through m_server, so they are kept here, under the same
    // recording setting as its own.
    if (m_server.recording() == LoopbackHTTPServer::Recording::kept)
        m_forwarded.push_back(request);
    return answer(request);
}

// The server's own requests come first and the forwarded ones after them, so the order of arrival
// holds within each group, not across the two.
std::vector<HTTPServerRequest> ScriptedMessagesServer::received() const
{
    auto all = m_server.requests();
    all.insert(all.end(), m_forwarded.begin(), m_forwarded.end());
    return all;
}

// The failure stays for all later message requests, and a second call replaces it. Queued answers
// are not used up meanwhile.
void ScriptedMessagesServer::failAll(int status, std::string type, std::string message)
{
    m_failure = error(status, type, message);
}

void ScriptedMessagesServer::enqueue(Answer answer)
{
    m_answers.push_back(std::move(answer));
}

// find() on a value that is not an object gives end(), so a body that is an array or a plain value
// yields false here.
bool ScriptedMessagesServer::asksForStructuredOutput(const JSON& body)
{
    const auto config = body.find("output_config");
    if (config == body.end() || !config->is_object())
        return false;
    const auto format = config->find("format");
    return format != config->end() && format->is_object() && format->value("type", "") == "json_schema";
}

std::vector<JSON> ScriptedMessagesServer::streamedRequests() const
{
    std::vector<JSON> bodies;
    for (const auto& request : streamedHttpRequests())
        bodies.push_back(JSON::parse(request.body));
    return bodies;
}

std::vector<HTTPServerRequest> ScriptedMessagesServer::streamedHttpRequests() const
{
    std::vector<HTTPServerRequest> streamed;
    for (const auto& request : received()) {
        if (request.method != "POST" || request.path != "/v1/messages")
            continue;
        // Covers more than bad syntax: value() throws a JSON::exception too when the body is not
        // an object, and such a request is left out. Requests that were answered with a failure
        // still count.
        try {
            const JSON body = JSON::parse(request.body);
            if (body.value("stream", false) && !asksForStructuredOutput(body))
                streamed.push_back(request);
        } catch (const JSON::exception&) { }
    }
    return streamed;
}

std::vector<JSON> ScriptedMessagesServer::countRequests() const
{
    std::vector<JSON> bodies;
    for (const auto& request : received()) {
        if (request.method != "POST" || request.path != "/v1/messages/count_tokens")
            continue;
        try {
            bodies.push_back(JSON::parse(request.body));
        } catch (const JSON::exception&) { }
    }
    return bodies;
}

HTTPServerResponse ScriptedMessagesServer::answer(const HTTPServerRequest& request)
{
    if (request.method != "POST")
        return HTTPServerResponse::text(405, "method not allowed");
    if (request.path == "/v1/messages/count_tokens") {
        // Without a counter the body is not parsed, so even a malformed one gets the fixed count.
        if (!m_tokenCounter)
            return HTTPServerResponse::json(200, R"({"input_tokens":12})");
        std::optional<std::int64_t> tokens;
        // The counter runs inside the try, so a JSON::exception it throws while reading the body
        // is also answered with 400.
        try {
            tokens = m_tokenCounter(JSON::parse(request.body));
        } catch (const JSON::exception&) {
            return error(400, "invalid_request_error", "body is not JSON").response;
        }
        if (!tokens)
            return error(500, "api_error", "Internal server error").response;
        return HTTPServerResponse::json(200, writeJSON(JSON { { "input_tokens", *tokens } }));
    }
    if (request.path != "/v1/messages")
        return HTTPServerResponse::text(404, "no such endpoint: " + request.path);
    JSON body;
    try {
        body = JSON::parse(request.body);
    } catch (const JSON::exception&) {
        return error(400, "invalid_request_error", "body is not JSON").response;
    }
    // Checked after the parse, so a malformed body still gets its 400, and after the count
    // endpoint, which failAll() does not touch.
    if (m_failure)
        return m_failure->response;
    // A non-streaming request takes nothing from any queue, even when it asks for structured
    // output: its text is always the default one, and the model name is echoed from the request.
    if (!body.value("stream", false)) {
        const JSON message { { "id", nextScriptedID("reply") }, { "type", "message" }, { "role", "assistant" },
            { "model", body.value("model", "claude-sonnet-4-6") },
            { "content", JSON::array({ JSON { { "type", "text" }, { "text", m_defaultText } } }) }, { "stop_reason", "end_turn" },
            { "stop_sequence", nullptr }, { "usage", JSON { { "input_tokens", 12 }, { "output_tokens", 3 } } } };
        return HTTPServerResponse::json(200, writeJSON(message));
    }
    if (asksForStructuredOutput(body)) {
        if (m_structuredAnswers.empty())
            return text(R"({"title":"Untitled"})").response;
        // The response is moved out first, because pop_front() destroys the element it came from.
        HTTPServerResponse response = std::move(m_structuredAnswers.front().response);
        m_structuredAnswers.pop_front();
        return response;
    }
    // The marker is looked up with the raw body text, not the parsed JSON. A match leaves the
    // common queue as it was.
    if (auto marked = m_markedAnswers.take(request.body))
        return std::move(marked->response);
    // An empty queue is no error: the default text is streamed as a normal finished message.
    if (m_answers.empty())
        return text(m_defaultText).response;
    HTTPServerResponse response = std::move(m_answers.front().response);
    m_answers.pop_front();
    return response;
}

} // namespace vorlix
