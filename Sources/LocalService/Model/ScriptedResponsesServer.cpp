/*
 * Builds Responses API answers as server-sent event streams and hands them out to incoming
 * requests. The static builders assemble the event list for a text, a function call or a patch,
 * drawing fresh ids and repeating them in the events that belong together. Enqueued answers wait
 * until answer() takes one out. Requests made to the server itself and those passed to
 * answerForwarded() both end in answer(), so they draw on the same queues.
 */
#include "LocalService/Model/ScriptedResponsesServer.h"

#include "Base/Core/Crypto.h"
#include "Base/JSON/JSONWriter.h"

#include <algorithm>

namespace vorlix {

namespace {

// The event is named after the JSON's own "type", so name and data cannot disagree; `data` must
// hold that key as a string.
SSEEvent responseEvent(const JSON& data)
{
    return SSEEvent { data["type"].get<std::string>(), writeJSON(data), {}, {} };
}

// Unique across starts of the service, as the provider's are (see the messages API's ids).
std::string nextID(const char* kind)
{
    return std::string(kind) + "_" + randomHex(12);
}

std::vector<SSEEvent> created(const std::string& responseID)
{
    return { responseEvent(JSON { { "type", "response.created" }, { "response", { { "id", responseID } } } }) };
}

void appendCompleted(std::vector<SSEEvent>& events, const std::string& responseID)
{
    // The usage is the same for each answer and adds up: 1200 input and 50 output tokens make
    // 1250, with the 1000 cached and 30 reasoning tokens counted inside those.
    events.push_back(responseEvent(JSON { { "type", "response.completed" },
        { "response",
            { { "id", responseID },
                { "usage",
                    { { "input_tokens", 1200 }, { "input_tokens_details", { { "cached_tokens", 1000 } } }, { "output_tokens", 50 },
                        { "output_tokens_details", { { "reasoning_tokens", 30 } } }, { "total_tokens", 1250 } } } } } }));
}

// The item goes out whole in both events, with no deltas between; it is the response's only
// output, hence index 0.
std::vector<SSEEvent> itemEvents(const std::string& responseID, const JSON& item)
{
    auto events = created(responseID);
    events.push_back(responseEvent(JSON { { "type", "response.output_item.added" }, { "output_index", 0 }, { "item", item } }));
    events.push_back(responseEvent(JSON { { "type", "response.output_item.done" }, { "output_index", 0 }, { "item", item } }));
    appendCompleted(events, responseID);
    return events;
}

// Leaves both the item and the response open: text() adds the closing events, stalled() does not.
std::vector<SSEEvent> textStart(const std::string& responseID, const std::string& itemID, const std::string& text)
{
    auto events = created(responseID);
    events.push_back(responseEvent(JSON { { "type", "response.output_item.added" }, { "output_index", 0 },
        { "item", { { "type", "message" }, { "id", itemID }, { "role", "assistant" }, { "content", JSON::array() } } } }));
    events.push_back(responseEvent(JSON { { "type", "response.output_text.delta" }, { "item_id", itemID }, { "output_index", 0 },
        { "content_index", 0 }, { "delta", text } }));
    return events;
}

} // namespace

ScriptedResponsesServer::Answer ScriptedResponsesServer::text(const std::string& text)
{
    const auto responseID = nextID("resp");
    const auto itemID = nextID("msg");
    auto events = textStart(responseID, itemID, text);
    // The finished item repeats the full text already sent as a delta, under the same item id.
    events.push_back(responseEvent(JSON { { "type", "response.output_item.done" }, { "output_index", 0 },
        { "item",
            { { "type", "message" }, { "id", itemID }, { "role", "assistant" },
                { "content", JSON::array({ JSON { { "type", "output_text" }, { "text", text } } }) } } } }));
    appendCompleted(events, responseID);
    return { HTTPServerResponse::eventStream(events) };
}

ScriptedResponsesServer::Answer ScriptedResponsesServer::functionCall(
    const std::string& callID, const std::string& name, const JSON& arguments, const std::optional<std::string>& toolNamespace)
{
    // The arguments travel as a string of JSON, not as a nested object. The caller picks
    // `call_id`, which the tool's result later refers to; the item's own id is random.
    JSON item { { "type", "function_call" }, { "id", nextID("fc") }, { "call_id", callID }, { "name", name },
        { "arguments", writeJSON(arguments) } };
    if (toolNamespace)
        item["namespace"] = *toolNamespace;
    return { HTTPServerResponse::eventStream(itemEvents(nextID("resp"), item)) };
}

ScriptedResponsesServer::Answer ScriptedResponsesServer::shellCommand(const std::string& callID, const std::string& command)
{
    return functionCall(callID, "exec_command", JSON { { "cmd", command } });
}

ScriptedResponsesServer::Answer ScriptedResponsesServer::shellPatchAddingFile(
    const std::string& callID, const std::string& relativePath, const std::string& text)
{
    // Appended piece by piece: g++ 12 at -O3 takes the concatenations for an overflowing copy
    // (a false -Wstringop-overflow) and stops the Release build.
    std::string patch = "apply_patch <<'EOF'\n*** Begin Patch\n*** Add File: ";
    patch.append(relativePath).append("\n");
    // Each line gets a "+", so a line "EOF" in the text cannot end the here-document, whose quoted
    // marker also keeps the shell from expanding anything. "a\nb" gives "+a" and "+b"; "a" and
    // "a\n" give the same patch, and an empty text adds no lines.
    for (std::size_t start = 0; start < text.size();) {
        const auto end = std::min(text.find('\n', start), text.size());
        patch.append("+").append(text, start, end - start).append("\n");
        start = end + 1;
    }
    patch.append("*** End Patch\nEOF\n");
    return shellCommand(callID, patch);
}

ScriptedResponsesServer::Answer ScriptedResponsesServer::stalled(const std::string& firstText)
{
    auto response = HTTPServerResponse::eventStream(textStart(nextID("resp"), nextID("msg"), firstText));
    response.hold = HTTPServerResponse::Hold::BeforeEnd;
    return { std::move(response) };
}

ScriptedResponsesServer::ScriptedResponsesServer()
{
    // The handler captures `this`, so the object must stay at its address while the server can
    // call it.
    m_server.setHandler([this](const HTTPServerRequest& request) { return answer(request); });
}

std::string ScriptedResponsesServer::baseURL() const
{
    return "http://127.0.0.1:" + std::to_string(m_server.port());
}

HTTPServerResponse ScriptedResponsesServer::answerForwarded(HTTPServerRequest request)
{
    // A forwarded request never passes through m_server, so it is kept here, under the same
    // recording setting.
    if (m_server.recording() == LoopbackHTTPServer::Recording::kept)
        m_forwarded.push_back(request);
    return answer(request);
}

void ScriptedResponsesServer::enqueue(Answer answer)
{
    m_answers.push_back(std::move(answer));
}

void ScriptedResponsesServer::enqueueStructured(Answer answer)
{
    m_structuredAnswers.push_back(std::move(answer));
}

std::vector<JSON> ScriptedResponsesServer::requests() const
{
    auto all = m_server.requests();
    // Forwarded requests follow the server's own; arrival order holds within each group, not
    // between them.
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

HTTPServerResponse ScriptedResponsesServer::answer(const HTTPServerRequest& request)
{
    if (request.method != "POST" || request.path != "/v1/responses")
        return HTTPServerResponse::text(404, "no such endpoint: " + request.path);
    bool structured = false;
    try {
        const JSON body = JSON::parse(request.body);
        // A body that is not JSON, or whose "format" is no object, throws here and counts as
        // unstructured.
        structured = body.contains("text") && body["text"].contains("format") && body["text"]["format"].value("type", "") == "json_schema";
    } catch (const JSON::exception&) { }
    if (!structured) {
        // Markers are looked for in the raw body, and a structured request never uses up a marked
        // answer.
        if (auto marked = m_markedAnswers.take(request.body))
            return std::move(marked->response);
    }
    auto& queue = structured ? m_structuredAnswers : m_answers;
    // An empty queue still gets an answer at once; a structured request gets JSON text, since its
    // client will parse it.
    if (queue.empty())
        return text(structured ? R"({"title":"Untitled"})" : "Done.").response;
    HTTPServerResponse response = std::move(queue.front().response);
    queue.pop_front();
    return response;
}

} // namespace vorlix
