/*
 * Scripts a streaming responses API: static builders make complete event streams, tests queue
 * them, and answer() hands them out one per POST to /v1/responses. Requests for structured output
 * have a queue of their own, so a side request for JSON does not use up an answer meant for the
 * conversation. Requests arrive through the HTTP server or through answerForwarded(), and
 * requests() reports the bodies of both.
 */
#include "Support/FakeResponsesServer.h"

#include "Base/JSON/JSONWriter.h"

#include <algorithm>

namespace vorlix::test {

namespace {

SseEvent event(const JSON& data)
{
    // The event's name is taken from the data's own "type", so every object passed in must hold
    // that string.
    return SseEvent { data["type"].get<std::string>(), writeJSON(data), {}, {} };
}

std::string nextID(const char* kind)
{
    // One counter serves all kinds: a first call to text() yields "resp_1" and then "msg_2".
    static std::size_t counter = 0;
    return std::string(kind) + "_" + std::to_string(++counter);
}

std::vector<SseEvent> created(const std::string& responseID)
{
    return { event(JSON { { "type", "response.created" }, { "response", { { "id", responseID } } } }) };
}

void appendCompleted(std::vector<SseEvent>& events, const std::string& responseID)
{
    // The figures agree with each other: 1200 input and 50 output make 1250, with the cached and
    // reasoning tokens counted inside those two.
    events.push_back(event(JSON { { "type", "response.completed" },
        { "response",
            { { "id", responseID },
                { "usage",
                    { { "input_tokens", 1200 }, { "input_tokens_details", { { "cached_tokens", 1000 } } }, { "output_tokens", 50 },
                        { "output_tokens_details", { { "reasoning_tokens", 30 } } }, { "total_tokens", 1250 } } } } } }));
}

std::vector<SseEvent> itemEvents(const std::string& responseID, const JSON& item)
{
    auto events = created(responseID);
    events.push_back(event(JSON { { "type", "response.output_item.added" }, { "output_index", 0 }, { "item", item } }));
    events.push_back(event(JSON { { "type", "response.output_item.done" }, { "output_index", 0 }, { "item", item } }));
    appendCompleted(events, responseID);
    return events;
}

std::vector<SseEvent> textStart(const std::string& responseID, const std::string& itemID, const std::string& text)
{
    // Leaves the item open, without its done event or the completed event. text() adds both;
    // stalled() relies on their absence.
    auto events = created(responseID);
    events.push_back(event(JSON { { "type", "response.output_item.added" }, { "output_index", 0 },
        { "item", { { "type", "message" }, { "id", itemID }, { "role", "assistant" }, { "content", JSON::array() } } } }));
    events.push_back(event(JSON { { "type", "response.output_text.delta" }, { "item_id", itemID }, { "output_index", 0 },
        { "content_index", 0 }, { "delta", text } }));
    return events;
}

} // namespace

FakeResponsesServer::Answer FakeResponsesServer::text(const std::string& text)
{
    const auto responseID = nextID("resp");
    const auto itemID = nextID("msg");
    auto events = textStart(responseID, itemID, text);
    events.push_back(event(JSON { { "type", "response.output_item.done" }, { "output_index", 0 },
        { "item",
            { { "type", "message" }, { "id", itemID }, { "role", "assistant" },
                { "content", JSON::array({ JSON { { "type", "output_text" }, { "text", text } } }) } } } }));
    appendCompleted(events, responseID);
    return { HttpResponse::eventStream(events) };
}

FakeResponsesServer::Answer FakeResponsesServer::functionCall(
    const std::string& callID, const std::string& name, const JSON& arguments, const std::optional<std::string>& toolNamespace)
{
    // The arguments travel as a string of JSON text, not as a nested object.
    JSON item { { "type", "function_call" }, { "id", nextID("fc") }, { "call_id", callID }, { "name", name },
        { "arguments", writeJSON(arguments) } };
    if (toolNamespace)
        item["namespace"] = *toolNamespace;
    return { HttpResponse::eventStream(itemEvents(nextID("resp"), item)) };
}

FakeResponsesServer::Answer FakeResponsesServer::shellCommand(const std::string& callID, const std::string& command)
{
    return functionCall(callID, "exec_command", JSON { { "cmd", command } });
}

FakeResponsesServer::Answer FakeResponsesServer::shellPatchAddingFile(
    const std::string& callID, const std::string& relativePath, const std::string& text)
{
    // Appended piece by piece: g++ 12 at -O3 takes the concatenations for an overflowing copy
    // (a false -Wstringop-overflow) and stops the Release build.
    std::string patch = "apply_patch <<'EOF'\n*** Begin Patch\n*** Add File: ";
    patch.append(relativePath).append("\n");
    // Every line gets a "+" prefix. "a\nb" gives "+a" and "+b", and so does "a\nb\n", since start
    // then equals the size and the loop ends; empty text adds no lines.
    for (std::size_t start = 0; start < text.size();) {
        const auto end = std::min(text.find('\n', start), text.size());
        // Because of the "+", a text line reading EOF cannot end the here-document, whose quoted
        // marker also keeps the shell from expanding the text.
        patch.append("+").append(text, start, end - start).append("\n");
        start = end + 1;
    }
    patch.append("*** End Patch\nEOF\n");
    return shellCommand(callID, patch);
}

FakeResponsesServer::Answer FakeResponsesServer::patch(const std::string& callID, const std::string& patch)
{
    // A custom tool takes the patch as raw text in "input", where a function call would carry JSON
    // arguments.
    const JSON item { { "type", "custom_tool_call" }, { "id", nextID("ctc") }, { "call_id", callID }, { "name", "apply_patch" },
        { "input", patch } };
    return { HttpResponse::eventStream(itemEvents(nextID("resp"), item)) };
}

FakeResponsesServer::Answer FakeResponsesServer::stalled(const std::string& firstText)
{
    auto response = HttpResponse::eventStream(textStart(nextID("resp"), nextID("msg"), firstText));
    // The client sees the first text and then waits, as the response is held before its end.
    response.hold = HttpResponse::Hold::BeforeEnd;
    return { std::move(response) };
}

FakeResponsesServer::FakeResponsesServer()
{
    m_server.setHandler([this](const HttpRequest& request) { return answer(request); });
}

std::string FakeResponsesServer::baseURL() const
{
    return "http://127.0.0.1:" + std::to_string(m_server.port());
}

HttpResponse FakeResponsesServer::answerForwarded(HttpRequest request)
{
    // Kept apart because m_server did not receive this request itself.
    m_forwarded.push_back(request);
    return answer(request);
}

void FakeResponsesServer::enqueue(Answer answer)
{
    m_answers.push_back(std::move(answer));
}

void FakeResponsesServer::enqueueStructured(Answer answer)
{
    m_structuredAnswers.push_back(std::move(answer));
}

std::vector<JSON> FakeResponsesServer::requests() const
{
    auto all = m_server.requests();
    // Forwarded requests come after all direct ones, so the order is not that of arrival when both
    // are used.
    all.insert(all.end(), m_forwarded.begin(), m_forwarded.end());
    std::vector<JSON> bodies;
    for (const auto& request : all) {
        if (request.method != "POST" || request.path != "/v1/responses")
            continue;
        try {
            bodies.push_back(JSON::parse(request.body));
        } catch (const JSON::exception&) { }
    }
    return bodies;
}

HttpResponse FakeResponsesServer::answer(const HttpRequest& request)
{
    if (request.method != "POST" || request.path != "/v1/responses")
        return HttpResponse::text(404, "no such endpoint: " + request.path);
    bool structured = false;
    try {
        const JSON body = JSON::parse(request.body);
        // A body that does not parse leaves this false and is answered like an ordinary turn.
        structured = body.contains("text") && body["text"].contains("format") && body["text"]["format"].value("type", "") == "json_schema";
    } catch (const JSON::exception&) { }
    // An answer marked for this body goes ahead of the queue, which then stays untouched;
    // structured requests skip this step.
    if (!structured) {
        if (auto marked = m_markedAnswers.take(request.body))
            return std::move(marked->response);
    }
    auto& queue = structured ? m_structuredAnswers : m_answers;
    // With nothing queued, a request still gets a well-formed answer of the kind it asked for.
    if (queue.empty())
        return text(structured ? R"({"title":"Untitled"})" : "Done.").response;
    HttpResponse response = std::move(queue.front().response);
    queue.pop_front();
    return response;
}

} // namespace vorlix::test
