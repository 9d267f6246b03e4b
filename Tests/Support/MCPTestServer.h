#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Support/HttpTestServer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlix::test {

// A remote MCP server as a user adds one, on 127.0.0.1: streamable HTTP ("POST /mcp", answers
// as JSON) or the older SSE transport ("GET /sse" names the message address, answers arrive on
// the event stream). Every request must carry "Authorization: Bearer <token>", else 401. It
// offers one tool, "echo", which answers "echo: " and its "text" argument.
class MCPTestServer {
public:
    enum class Transport { StreamableHTTP, SSE };

    struct Call {
        std::string tool;
        JSON arguments;
    };

    MCPTestServer(Transport transport, std::string token);

    // The address an agent is given: ".../mcp" or ".../sse".
    QUrl url() const;
    const std::vector<Call>& calls() const { return m_calls; }
    // The JSON-RPC methods received, in order.
    const std::vector<std::string>& methods() const { return m_methods; }
    std::size_t refusedCount() const { return m_refused; }
    HttpTestServer& http() { return m_server; }

private:
    void handle(const HttpRequest& request, std::shared_ptr<HttpResponseWriter> writer);
    // The answer to one JSON-RPC message; null for a notification.
    JSON answer(const JSON& message);

    Transport m_transport;
    std::string m_token;
    HttpTestServer m_server;
    std::vector<Call> m_calls;
    std::vector<std::string> m_methods;
    std::size_t m_refused = 0;
    std::map<std::string, std::shared_ptr<HttpResponseWriter>> m_streams;
    std::size_t m_sessions = 0;
};

} // namespace vorlix::test
