#pragma once

// The service's live edit stream of project p1, played by the WebSocket test server, for the
// tests of the edit stream and of what uploads through it.

#include "Service/Streams/EditorSocketConnection.h"
#include "SessionTestsSupport.h"
#include "Support/WebSocketTestServer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// Reports network paths when the test says so.
class ReportedPaths : public NetworkPathMonitor {
public:
    explicit ReportedPaths(std::function<void(bool)>* report) : m_report(report) { }
    void start(std::function<void(bool)> onUpdate) override { *m_report = std::move(onUpdate); }

private:
    std::function<void(bool)>* m_report;
};

inline JSON streamProject(const std::string& id)
{
    JSON p = projectJSON(id);
    // The stream's dates carry fractional seconds.
    p["created_at"] = "2025-03-01T10:00:00.000Z";
    p["updated_at"] = "2025-03-02T10:00:00.000Z";
    return p;
}

inline std::string snapshot(const std::string& code)
{
    JSON content = { { "project", streamProject("p1") }, { "messages", JSON::array() }, { "commits", JSON::array() }, { "code", code },
        { "name", "Demo" }, { "icon_symbol", "star" }, { "accent_color", "red" }, { "foreground_color", "white" },
        { "background_color", "black" }, { "instructions", "" }, { "min_os_version", "26.0" }, { "capabilities", JSON::object() },
        { "version", "1" } };
    return JSON { { "type", "content_snapshot" }, { "content", content } }.dump();
}

// The service's edit stream of project p1: answers each handshake (or refuses it), then sends
// the frames given; the test drives the rest through the connections, or answerChanges answers
// each upload with the frame it returns.
struct EditService {
    using Frame = WebSocketTestServer::Frame;
    using Connection = WebSocketTestServer::Connection;

    WebSocketTestServer server;
    bool refuse = false;
    std::vector<std::string> afterHandshake;
    std::function<std::string(const JSON& upload)> answerChanges;

    EditService(std::vector<std::string> after = {}) : afterHandshake(std::move(after))
    {
        server.route("/projects/p1/stream/edit", [this](const std::shared_ptr<Connection>& connection) {
            std::weak_ptr<Connection> weak = connection;
            connection->onFrame = [this, weak](const Frame&) {
                auto c = weak.lock();
                if (!c)
                    return;
                if (c->received().size() != 1) {
                    const JSON upload = JSON::parse(c->received().back().bytes, nullptr, false);
                    if (answerChanges && upload.is_object() && upload.value("type", "") == "changes")
                        c->sendText(answerChanges(upload));
                    return;
                }
                if (refuse) {
                    c->sendText(R"({"type":"error","message":"no"})");
                    return;
                }
                c->sendText(R"({"type":"handshake_response","id":"me"})");
                for (const auto& frame : afterHandshake)
                    c->sendText(frame);
            };
        });
    }
    VorlixClientEnvironment environment() const { return VorlixClientEnvironment::makeLocal(server.port()); }
    // The uploads the client sent on the latest connection.
    std::vector<JSON> uploads() const
    {
        std::vector<JSON> sent;
        for (const auto& frame : server.connections().back()->received()) {
            JSON json = JSON::parse(frame.bytes);
            if (json.value("type", "") == "changes")
                sent.push_back(json);
        }
        return sent;
    }
};

// The service's answer to one upload: its updates (with the code when given), or its refusal
// with or without a message.
inline std::string resultFor(const std::string& requestID, bool success, std::optional<std::string> code = {}, std::optional<std::string> error = {})
{
    JSON result = { { "type", "changes_result" }, { "request_id", requestID }, { "success", success } };
    if (success) {
        result["updates"] = { { "messages", JSON::array() }, { "commits", JSON::array() } };
        if (code)
            result["updates"]["code"] = *code;
    } else {
        result["error"] = error ? JSON(*error) : JSON(nullptr);
    }
    return result.dump();
}

} // namespace vorlix::test
