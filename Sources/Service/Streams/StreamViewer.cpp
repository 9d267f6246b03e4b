/*
 * Follows a project's view stream with one coroutine: connect() hands the pending handshake to
 * follow(), which announces the display name and then copies each update into observables until
 * the messages run out. The state is held by shared pointer, and follow() and the name sends work
 * on it alone, so neither touches the StreamViewer itself. A failed handshake or name send is
 * caught inside its coroutine.
 */
#include "Service/Streams/StreamViewer.h"

#include "Base/Logging/Console.h"
#include "Base/Logging/Logger.h"
#include "Service/Endpoints/PathSegment.h"
#include "Service/Streams/ServiceSocketURL.h"
#include "Platform/Host/HostName.h"

#include <variant>

namespace vorlix {

namespace {

const Logger& viewerLogger()
{
    static const Logger instance("VorlixClient", "StreamViewer");
    return instance;
}

} // namespace

StreamViewer::IncomingMessage JSONCodec<StreamViewer::IncomingMessage>::decode(const Decoding& d)
{
    using Incoming = StreamViewer::IncomingMessage;
    // Kept as its own decoding so that an unknown kind is reported against the "type" field, not
    // the whole message.
    const Decoding type = d.nested("type");
    const std::string kind = type.decode<std::string>();
    if (kind == "update")
        return Incoming { Incoming::Update { d.decode<std::string>("project_name"), d.decode<std::string>("code") } };
    if (kind == "error")
        return Incoming { Incoming::Error { d.decode<std::string>("message") } };
    type.throwDataCorrupted("Cannot initialize IncomingMessage from invalid String value " + kind);
}

JSON JSONCodec<StreamViewer::OutgoindMessage>::encode(const StreamViewer::OutgoindMessage& message, const Encoding&)
{
    JSON object = JSON::object();
    object["type"] = "update";
    object["display_name"] = message.displayName;
    return object;
}

namespace {

// The raw client pointer is valid only because keepAlive sits in the coroutine frame until the
// send ends. A failed send is logged and leaves the stream running.
Task<> sendName(std::shared_ptr<WebsocketClient> keepAlive, WebsocketClient* client, std::string name)
{
    try {
        const StreamViewer::OutgoindMessage message { std::move(name) };
        co_await client->send(message);
        Console::line("Sent display name to server");
    } catch (...) {
        Console::line("Failed to send display name to server");
    }
    static_cast<void>(keepAlive);
}

} // namespace

QUrl StreamViewer::streamURL(const VorlixClientEnvironment& environment, const ClassicProject::ID& projectID)
{
    // serviceSocketURL() takes the path as already encoded, so the identifier is encoded here; "a
    // b" gives /projects/a%20b/stream/view.
    return serviceSocketURL(environment, "/projects/" + requirePathSegment(projectID.base) + "/stream/view");
}

// The state's URL is built from m_environment and m_projectID, so both must stay declared before
// m_state.
StreamViewer::StreamViewer(
    VorlixClientEnvironment environment, std::string displayName, ClassicProject::ID projectID, HostNameProvider hostName, Clock& clock)
    : m_environment(environment)
    , m_projectID(std::move(projectID))
    , m_hostName(hostName ? std::move(hostName) : HostNameProvider(&localizedHostName))
    , m_state(std::make_shared<State>(streamURL(m_environment, m_projectID), clock))
{
    m_state->displayName.set(std::move(displayName));
}

StreamViewer::~StreamViewer() = default;

void StreamViewer::sendDisplayName(const std::shared_ptr<State>& state)
{
    // The send reads the name now; the state stays alive until it is done.
    std::shared_ptr<WebsocketClient> keepAlive(state, &state->client);
    // keepAlive shares ownership of the whole state while pointing at its client member.
    detach(sendName(keepAlive, &state->client, state->displayName.value()), viewerLogger());
}

void StreamViewer::setDisplayName(std::string name)
{
    // Stored before the check: a name set during the handshake is not sent here, but follow()
    // reads the stored value once connected.
    m_state->displayName.set(std::move(name));
    if (m_state->client.connectionState().value() == ServerConnectionState::connected)
        sendDisplayName(m_state);
}

void StreamViewer::connect()
{
    const std::string handshakeName = m_hostName().value_or(std::string(unknownHostName));
    auto opening = m_state->client.connect<IncomingMessage>(protocolVersion, handshakeName);
    // The lambda is no coroutine itself; it passes its captures into follow()'s parameters, which
    // live in that coroutine's frame. It is mutable so that opening can be moved out.
    m_following = TaskHandle([state = m_state, opening = std::move(opening)](std::stop_token stop) mutable -> Task<> {
        return follow(state, std::move(opening), stop);
    });
}

Task<> StreamViewer::follow(std::shared_ptr<State> state, Task<WebsocketClient::Connection<IncomingMessage>> opening, std::stop_token stop)
{
    std::optional<WebsocketClient::Connection<IncomingMessage>> connection;
    try {
        connection.emplace(co_await std::move(opening));
    } catch (...) {
        // The client has set the state; nothing retries and nothing is written.
        co_return;
    }
    if (state->client.connectionState().value() == ServerConnectionState::connected)
        sendDisplayName(state);
    // A server error message is only logged, and the loop goes on to the next message; it ends
    // when next() yields nothing.
    while (auto message = co_await connection->messages.next(stop)) {
        if (const auto* error = std::get_if<IncomingMessage::Error>(&message->value)) {
            Console::line("Error from server: " + error->message);
            continue;
        }
        // Update is the only alternative left after the error branch, so std::get cannot throw
        // here.
        auto& update = std::get<IncomingMessage::Update>(message->value);
        Console::line("Content update received");
        state->code.set(std::move(update.code));
        state->projectName.set(std::move(update.projectName));
    }
}

void StreamViewer::disconnect()
{
    m_state->client.disconnect();
}

} // namespace vorlix
