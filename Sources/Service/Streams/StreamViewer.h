#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "Service/Classic/ClassicProject.h"
#include "Net/Environment/VorlixClientEnvironment.h"
#include "Net/Socket/ServerConnectionState.h"
#include "Service/Streams/WebsocketClient.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// Watches one classic project live and read-only over the service's view stream: announces
// this machine under a display name and publishes the project's name and code as they change.
// It needs no session and sends nothing but its display name. Main thread only.
class StreamViewer {
public:
    // The view stream's own messages (not the edit stream's): {"type": "update",
    // "project_name", "code"} or {"type": "error", "message"} received; {"type": "update",
    // "display_name"} sent.
    struct IncomingMessage {
        struct Update {
            std::string projectName;
            std::string code;
        };
        struct Error {
            std::string message;
        };
        std::variant<Update, Error> value;
    };
    struct OutgoindMessage {
        std::string displayName; // the one case, update
    };

    // The machine's name for the handshake; nothing when it has none.
    using HostNameProvider = std::function<std::optional<std::string>()>;

    // Builds the stream URL and the client; opens nothing. The project identifier becomes one
    // percent-encoded path segment: an empty one, "." or ".." cannot and is refused by throwing.
    // Without a provider the host's localized name is asked for.
    StreamViewer(VorlixClientEnvironment environment, std::string displayName, ClassicProject::ID projectID, HostNameProvider hostName = {},
        Clock& clock = Clock::current());
    ~StreamViewer();
    StreamViewer(const StreamViewer&) = delete;
    StreamViewer& operator=(const StreamViewer&) = delete;

    // wss://<API host>/projects/<id>/stream/view for production and staging (the project's code
    // travels on it), ws:// for a service on this machine.
    static QUrl streamURL(const VorlixClientEnvironment& environment, const ClassicProject::ID& projectID);

    // Opens the stream and follows it; returns at once. A failed handshake ends quietly.
    void connect();
    // Cancels the socket; the state then becomes disconnected.
    void disconnect();

    const Observable<std::string>& displayName() const { return m_state->displayName; }
    // Stores the name and, while connected, sends it (again, even when unchanged).
    void setDisplayName(std::string name);
    const Observable<std::string>& code() const { return m_state->code; }
    const Observable<std::string>& projectName() const { return m_state->projectName; }
    const Observable<ServerConnectionState>& connectionState() const { return m_state->client.connectionState(); }
    const WebsocketClient& client() const { return m_state->client; }
    const VorlixClientEnvironment& environment() const { return m_environment; }
    const ClassicProject::ID& projectID() const { return m_projectID; }

    static constexpr std::int64_t protocolVersion = 1;
    static constexpr std::string_view unknownHostName = "Unknown macOS";

private:
    struct State {
        State(QUrl url, Clock& clock) : client(std::move(url), "vorlix-view", std::nullopt, clock) { }
        WebsocketClient client;
        Observable<std::string> displayName;
        Observable<std::string> code;
        Observable<std::string> projectName;
    };

    static void sendDisplayName(const std::shared_ptr<State>& state);
    static Task<> follow(std::shared_ptr<State> state, Task<WebsocketClient::Connection<IncomingMessage>> opening, std::stop_token stop);

    VorlixClientEnvironment m_environment;
    ClassicProject::ID m_projectID;
    HostNameProvider m_hostName;
    std::shared_ptr<State> m_state;
    TaskHandle m_following;
};

template<>
struct JSONCodec<StreamViewer::IncomingMessage> {
    static StreamViewer::IncomingMessage decode(const Decoding& d);
};

template<>
struct JSONCodec<StreamViewer::OutgoindMessage> {
    static JSON encode(const StreamViewer::OutgoindMessage& message, const Encoding& e);
};

} // namespace vorlix
