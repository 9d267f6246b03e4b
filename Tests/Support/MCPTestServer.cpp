/*
 * Plays a small MCP server with one tool, `echo`, over either of two transports, and records the
 * methods and tool calls it receives. handle() checks the bearer token, parses POST bodies and
 * routes by transport; answer() turns one JSON-RPC message into its reply. Streamable HTTP returns
 * the reply in the POST's own response. The SSE transport accepts the POST with 202 and sends the
 * reply down the event stream that an earlier GET opened.
 */
#include "Support/MCPTestServer.h"

#include "Base/JSON/JSONWriter.h"

namespace vorlix::test {

namespace {

// Sends a whole response at once. The length is computed here from the body, so `response` should
// not bring a Content-Length of its own.
void send(HttpResponseWriter& writer, const HttpResponse& response)
{
    HttpHeaders headers = response.headers;
    headers.emplace_back("Content-Length", std::to_string(response.body.size()));
    writer.writeHead(response.status, std::move(headers), HttpResponse::Framing::ContentLength);
    writer.write(response.body);
    writer.finish();
}

} // namespace

MCPTestServer::MCPTestServer(Transport transport, std::string token) : m_transport(transport), m_token(std::move(token))
{
    m_server.setStreamingHandler(
        [this](const HttpRequest& request, std::shared_ptr<HttpResponseWriter> writer) { handle(request, std::move(writer)); });
}

QUrl MCPTestServer::url() const
{
    return m_server.url(m_transport == Transport::StreamableHTTP ? "/mcp" : "/sse");
}

JSON MCPTestServer::answer(const JSON& message)
{
    const std::string method = message.value("method", "");
    // Recorded before the check for an id, so notifications are listed too.
    m_methods.push_back(method);
    // A JSON-RPC message without an id is a notification and must not be answered; null tells
    // handle() to send no reply.
    if (!message.contains("id"))
        return nullptr;
    JSON result;
    if (method == "initialize") {
        const JSON params = message.value("params", JSON::object());
        // Agrees to whatever protocol version the client asks for, so the handshake does not
        // depend on the client's version.
        result = JSON { { "protocolVersion", params.value("protocolVersion", "2025-03-26") },
            { "capabilities", { { "tools", JSON::object() } } }, { "serverInfo", { { "name", "test-server" }, { "version", "1.0.0" } } } };
    } else if (method == "tools/list") {
        result = JSON { { "tools",
            JSON::array({ JSON { { "name", "echo" }, { "description", "Repeats the text it is given." },
                { "inputSchema",
                    { { "type", "object" }, { "properties", { { "text", { { "type", "string" } } } } },
                        { "required", JSON::array({ "text" }) } } } } }) } };
    } else if (method == "tools/call") {
        const JSON params = message.value("params", JSON::object());
        // Kept as received, for tests to compare; a `text` of "hi" is answered with "echo: hi".
        m_calls.push_back(Call { params.value("name", ""), params.value("arguments", JSON::object()) });
        const std::string text = params.value("arguments", JSON::object()).value("text", "");
        result = JSON { { "content", JSON::array({ JSON { { "type", "text" }, { "text", "echo: " + text } } }) }, { "isError", false } };
    } else if (method == "ping") {
        result = JSON::object();
    } else {
        // -32601 is JSON-RPC's code for an unknown method. The id goes back so that the client can
        // match the error to its request.
        return JSON { { "jsonrpc", "2.0" }, { "id", message["id"] }, { "error", { { "code", -32601 }, { "message", "Method not found" } } } };
    }
    return JSON { { "jsonrpc", "2.0" }, { "id", message["id"] }, { "result", result } };
}

void MCPTestServer::handle(const HttpRequest& request, std::shared_ptr<HttpResponseWriter> writer)
{
    // Refused requests are only counted: they reach neither the recorded methods nor the calls.
    if (request.header("Authorization") != "Bearer " + m_token) {
        ++m_refused;
        send(*writer, HttpResponse::text(401, "unauthorized").withHeader("WWW-Authenticate", "Bearer"));
        return;
    }
    JSON message;
    if (request.method == "POST") {
        try {
            message = JSON::parse(request.body);
        } catch (const JSON::exception&) {
            send(*writer, HttpResponse::text(400, "not JSON"));
            return;
        }
    }

    if (m_transport == Transport::StreamableHTTP) {
        // A GET here would ask for a stream from the server; 405 is how MCP lets a server say it
        // offers none.
        if (request.path != "/mcp" || request.method != "POST") {
            send(*writer, HttpResponse::text(405, "no stream here"));
            return;
        }
        const JSON reply = answer(message);
        if (reply.is_null()) {
            send(*writer, HttpResponse::empty(202));
            return;
        }
        send(*writer, HttpResponse::json(200, writeJSON(reply)).withHeader("Mcp-Session-Id", "session-1"));
        return;
    }

    if (request.method == "GET" && request.path == "/sse") {
        const std::string session = "s" + std::to_string(++m_sessions);
        writer->writeHead(200, { { "Content-Type", "text/event-stream" }, { "Cache-Control", "no-cache" } });
        // The first event tells the client where to post its messages, for the first session
        // "/messages?sessionId=s1".
        writer->write(SseEvent { "endpoint", "/messages?sessionId=" + session, {}, {} }.encoded());
        // Holding the writer keeps the stream open, since destroying an unfinished one aborts its
        // connection.
        m_streams[session] = writer;
        return;
    }
    if (request.method == "POST" && request.path == "/messages") {
        const auto session = request.queryItem("sessionId");
        // A missing session id and an unknown one both end up as end(), and so as 404.
        const auto stream = session ? m_streams.find(*session) : m_streams.end();
        if (stream == m_streams.end()) {
            send(*writer, HttpResponse::text(404, "no such session"));
            return;
        }
        const JSON reply = answer(message);
        // The POST is accepted first; the reply itself follows as a `message` event on the
        // session's stream.
        send(*writer, HttpResponse::text(202, "Accepted"));
        if (!reply.is_null())
            stream->second->write(SseEvent { "message", writeJSON(reply), {}, {} }.encoded());
        return;
    }
    send(*writer, HttpResponse::text(404, "no such endpoint: " + request.path));
}

} // namespace vorlix::test
