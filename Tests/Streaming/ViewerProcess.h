#pragma once

// The signalling between a host session and a viewer in another process: one JSON object per
// line, each carrying one of the stream's own messages. To the viewer's standard input
// {"offer": SessionDescription} and {"candidate": ICECandidate}; from its standard output
// {"answer": SessionDescription}, {"candidate": ICECandidate} and any report of its own (an
// object with one other key), which is kept by that key.

#include "Streaming/Host/WebRTCStreamSession.h"

#include "Base/Async/Detach.h"
#include "Base/Process/Process.h"

#include <map>
#include <memory>
#include <string>

namespace vorlix::test {

using ViewerReports = std::map<std::string, JSON>;

inline const Logger& viewerProcessLogger()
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
            viewer->writeStandardInput(JSON({ { "offer", streamMessageJSON(description) } }).dump() + "\n");
        } else if (auto* candidate = std::get_if<StreamSignalingOutput::IceCandidate>(&element->event.value)) {
            const ICECandidate value { candidate->candidate, candidate->sdpMLineIndex, candidate->sdpMid };
            viewer->writeStandardInput(JSON({ { "candidate", streamMessageJSON(value) } }).dump() + "\n");
        }
    }
}

// And the viewer's answer and candidates back to the session, keeping its reports.
inline Task<> carryFromViewerProcess(AsyncStream<std::string> lines, std::weak_ptr<WebRTCStreamSession> host, std::string connectionID,
    std::shared_ptr<ViewerReports> reports)
{
    while (auto line = co_await lines.next()) {
        const JSON message = JSON::parse(*line, nullptr, false);
        auto session = host.lock();
        if (!session || !message.is_object() || message.size() != 1)
            continue;
        if (message.contains("answer"))
            co_await session->setRemoteDescription(JSONDecoder().decode<SessionDescription>(message["answer"].dump()), connectionID);
        else if (message.contains("candidate"))
            co_await session->addICECandidate(JSONDecoder().decode<ICECandidate>(message["candidate"].dump()), connectionID);
        else
            (*reports)[message.begin().key()] = message.begin().value();
    }
}

// Starts the viewer program and connects it to the session under a new connection; answers the
// viewer (its standard error is logged) and where its reports arrive.
inline std::pair<std::shared_ptr<Process>, std::shared_ptr<ViewerReports>> startViewerProcess(
    std::vector<std::string> arguments, const std::shared_ptr<WebRTCStreamSession>& session)
{
    const Logger& logger = viewerProcessLogger();
    std::shared_ptr<Process> viewer = Process::start({ .arguments = std::move(arguments),
        .standardInput = Process::Stdin::Pipe,
        .standardOutput = Process::Output::Lines,
        .standardError = Process::Output::Discard,
        .standardErrorLineObserver = [&logger](std::string_view line) { logger.info("viewer: {}", line); } });
    auto reports = std::make_shared<ViewerReports>();
    const std::string connectionID = UUID::random().uuidString();
    detach(carryFromViewerProcess(viewer->standardOutputLines(), session, connectionID, reports), logger);
    detach(carryToViewerProcess(session, viewer), logger);
    detach(session->addConnection(connectionID), logger);
    return { viewer, reports };
}

} // namespace vorlix::test
