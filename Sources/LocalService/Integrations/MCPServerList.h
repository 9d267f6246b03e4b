#pragma once

#include "Base/JSON/JSONCodec.h"
#include "LocalService/Storage/DataFolder.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <optional>

namespace vorlix {

// The user's MCP servers as the service keeps them (mcp.json, with the header values the user
// gave for static sign-in): listed, resolved for an agent's turn with those headers, and
// installed, at once or with the header values the user gives. This service signs in to no
// server over OAuth: signing in again means installing with new headers.
class MCPServerList {
public:
    explicit MCPServerList(const DataFolder& data);

    // "mcp/…"; none for other paths.
    std::optional<HTTPServerResponse> answer(const HTTPServerRequest& request);

private:
    HTTPServerResponse install(const JSON& body, const JSON& headers);
    void save() const;

    const DataFolder& m_data;
    // {"servers": [{record…, "headers": {…}}]}
    JSON m_state;
};

} // namespace vorlix
