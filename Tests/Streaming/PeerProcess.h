#pragma once

// The signalling between one end of a stream here and the other end in another process: one
// JSON object per line, each carrying one of the stream's own messages ({"offer": …},
// {"answer": …}: SessionDescription; {"candidate": …}: ICECandidate). Any other line with one key
// is a report of the other process, kept in order.

#include "Streaming/Host/WebRTCStreamSession.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"

#include "Base/Async/Detach.h"
#include "Base/Process/Process.h"

#include <optional>
#include <memory>
#include <string>

namespace vorlix::test {

// What the other process reported, in order.
struct PeerReports {
    std::vector<std::pair<std::string, JSON>> lines;

    bool contains(const std::string& key) const { return !every(key).empty(); }
    // The first report of that key (null when there is none).
    JSON first(const std::string& key) const
    {
        const auto all = every(key);
        return all.empty() ? JSON() : all.front();
    }
    std::vector<JSON> every(const std::string& key) const
    {
        std::vector<JSON> found;
        for (const auto& [name, value] : lines)
            if (name == key)
                found.push_back(value);
        return found;
    }
};

inline void sendLine(Process& process, const char* key, JSON value)
{
    process.writeStandardInput(JSON({ { key, std::move(value) } }).dump() + "\n");
}

// A line of the other process as (key, value); none for one that is not an object of one key.
inline std::optional<std::pair<std::string, JSON>> receivedLine(const std::string& line)
{
    JSON message = JSON::parse(line, nullptr, false);
    if (!message.is_object() || message.size() != 1)
        return std::nullopt;
    return std::pair { message.begin().key(), message.begin().value() };
}

inline const Logger& peerProcessLogger()
{
    static const Logger instance("WebRTCStreaming", "Tests");
    return instance;
}

template<class T>
JSON streamMessageJSON(const T& value)
{
    return JSON::parse(JSONEncoder().encode(value));
}

// The host's offer and candidates to the viewer, as the project server would carry them to
// another machine.
inline Task<> carryToViewerProcess(std::shared_ptr<WebRTCStreamSession> session, std::shared_ptr<Process> viewer)
{
    while (auto element = co_await session->signalingEvents().next()) {
        if (auto* offer = std::get_if<StreamSignalingOutput::Offer>(&element->event.value)) {
            const SessionDescription description { offer->sdp, SessionDescription::SDPType::offer };
            sendLine(*viewer, "offer", streamMessageJSON(description));
        } else if (auto* candidate = std::get_if<StreamSignalingOutput::IceCandidate>(&element->event.value)) {
            const ICECandidate value { candidate->candidate, candidate->sdpMLineIndex, candidate->sdpMid };
            sendLine(*viewer, "candidate", streamMessageJSON(value));
        }
    }
}

// And the viewer's answer and candidates back to the session, keeping its reports.
inline Task<> carryFromViewerProcess(
    AsyncStream<std::string> lines, std::weak_ptr<WebRTCStreamSession> host, std::string connectionID, std::shared_ptr<PeerReports> reports)
{
    while (auto line = co_await lines.next()) {
        auto message = receivedLine(*line);
        auto session = host.lock();
        if (!session || !message)
            continue;
        if (message->first == "answer")
            co_await session->setRemoteDescription(JSONDecoder().decode<SessionDescription>(message->second.dump()), connectionID);
        else if (message->first == "candidate")
            co_await session->addICECandidate(JSONDecoder().decode<ICECandidate>(message->second.dump()), connectionID);
        else
            reports->lines.push_back(std::move(*message));
    }
}

// Starts the viewer program and connects it to the session under a new connection; answers the
// viewer (its standard error is logged) and where its reports arrive.
inline std::shared_ptr<Process> startPeerProcess(std::vector<std::string> arguments)
{
    return Process::start({ .arguments = std::move(arguments),
        .standardInput = Process::Stdin::Pipe,
        .standardOutput = Process::Output::Lines,
        .standardError = Process::Output::Discard,
        .standardErrorLineObserver = [](std::string_view line) { peerProcessLogger().info("peer: {}", line); } });
}

inline std::pair<std::shared_ptr<Process>, std::shared_ptr<PeerReports>> startViewerProcess(
    std::vector<std::string> arguments, const std::shared_ptr<WebRTCStreamSession>& session)
{
    const Logger& logger = peerProcessLogger();
    std::shared_ptr<Process> viewer = startPeerProcess(std::move(arguments));
    auto reports = std::make_shared<PeerReports>();
    const std::string connectionID = UUID::random().uuidString();
    detach(carryFromViewerProcess(viewer->standardOutputLines(), session, connectionID, reports), logger);
    detach(carryToViewerProcess(session, viewer), logger);
    detach(session->addConnection(connectionID), logger);
    return { viewer, reports };
}

// The viewer's answer and candidates to a host in another process.
inline Task<> carryToHostProcess(AsyncStream<ClientSignalingOutput> events, std::shared_ptr<Process> host)
{
    while (auto element = co_await events.next()) {
        if (auto* answer = std::get_if<ClientSignalingOutput::Answer>(&element->value))
            sendLine(*host, "answer", streamMessageJSON(answer->description));
        else if (auto* candidate = std::get_if<ClientSignalingOutput::IceCandidate>(&element->value))
            sendLine(*host, "candidate", streamMessageJSON(candidate->candidate));
    }
}

// And the host's offer and candidates to the viewer, keeping the host's reports.
inline Task<> carryFromHostProcess(
    AsyncStream<std::string> lines, std::weak_ptr<RemoteSimulatorRenderer> viewer, std::shared_ptr<PeerReports> reports)
{
    while (auto line = co_await lines.next()) {
        auto message = receivedLine(*line);
        auto renderer = viewer.lock();
        if (!renderer || !message)
            continue;
        if (message->first == "offer")
            co_await renderer->handleOffer(JSONDecoder().decode<SessionDescription>(message->second.dump()));
        else if (message->first == "candidate")
            co_await renderer->addRemoteCandidate(JSONDecoder().decode<ICECandidate>(message->second.dump()));
        else
            reports->lines.push_back(std::move(*message));
    }
}

// Starts the host program and lets the renderer answer it; answers the host and where its
// reports arrive.
inline std::pair<std::shared_ptr<Process>, std::shared_ptr<PeerReports>> startHostProcess(
    std::vector<std::string> arguments, const std::shared_ptr<RemoteSimulatorRenderer>& renderer)
{
    std::shared_ptr<Process> host = startPeerProcess(std::move(arguments));
    auto reports = std::make_shared<PeerReports>();
    detach(carryFromHostProcess(host->standardOutputLines(), renderer, reports), peerProcessLogger());
    detach(carryToHostProcess(renderer->takeSignalingEvents(), host), peerProcessLogger());
    return { host, reports };
}

} // namespace vorlix::test
