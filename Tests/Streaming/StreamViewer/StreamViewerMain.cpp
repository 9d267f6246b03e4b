// A viewer of a simulator stream in a process of its own, as another machine would run it: its
// own webrtcbin behind a RemoteSimulatorRenderer, the picture in a RemoteSimulatorView, and a
// mouse click on that view once the picture is there. Signalling goes through standard input
// and output, one JSON object per line, each carrying one of the stream's own messages:
//   in:  {"offer": SessionDescription}  {"candidate": ICECandidate}
//   out: {"answer": SessionDescription} {"candidate": ICECandidate}
//        {"frame": {"width", "height"}} (the size of the first picture shown)
//        {"clicked": {"x", "y"}} (where, in the view's pixels)
// Arguments: STUN-URL CLICK-X CLICK-Y (the click in the view's pixels; the view is 402 × 874).
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"
#include "SimulatorViews/RemoteSimulatorView.h"

#include "Base/Async/Detach.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

using namespace vorlix;

namespace {

const Logger& viewerLogger()
{
    static const Logger instance("WebRTCStreaming", "TestViewer");
    return instance;
}

void sendLine(const JSON& line)
{
    std::cout << line.dump() << std::endl;
}

template<class T>
JSON asJSON(const T& value)
{
    return JSON::parse(JSONEncoder().encode(value));
}

Task<> sendSignals(AsyncStream<ClientSignalingOutput> events)
{
    while (auto element = co_await events.next()) {
        if (auto* answer = std::get_if<ClientSignalingOutput::Answer>(&element->value))
            sendLine({ { "answer", asJSON(answer->description) } });
        else if (auto* candidate = std::get_if<ClientSignalingOutput::IceCandidate>(&element->value))
            sendLine({ { "candidate", asJSON(candidate->candidate) } });
    }
}

void receiveLine(const std::string& line, const std::shared_ptr<RemoteSimulatorRenderer>& renderer)
{
    const JSON message = JSON::parse(line, nullptr, false);
    if (!message.is_object())
        return;
    if (message.contains("offer"))
        detach(renderer->handleOffer(JSONDecoder().decode<SessionDescription>(message["offer"].dump())), viewerLogger());
    else if (message.contains("candidate"))
        detach(renderer->addRemoteCandidate(JSONDecoder().decode<ICECandidate>(message["candidate"].dump())), viewerLogger());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " STUN-URL CLICK-X CLICK-Y\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QPoint click(std::stoi(argv[2]), std::stoi(argv[3]));
    auto renderer = RemoteSimulatorRenderer::make({ argv[1], { "127.0.0.1" } });
    detach(sendSignals(renderer->takeSignalingEvents()), viewerLogger());

    // Standard input by line; its end (the host went away) ends the viewer.
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char bytes[4096];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(bytes, std::size_t(count));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            receiveLine(pending.substr(0, end), renderer);
            pending.erase(0, end + 1);
        }
    });

    std::unique_ptr<RemoteSimulatorView> view;
    bool reported = false;
    bool clicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!view && renderer->videoTrack().value()) {
            view = std::make_unique<RemoteSimulatorView>(renderer->videoTrack().value(), renderer);
            view->resize(402, 874);
            view->show();
        }
        if (!view || view->currentFrame().isNull())
            return;
        if (!reported) {
            const QImage frame = view->currentFrame();
            sendLine({ { "frame", { { "width", frame.width() }, { "height", frame.height() } } } });
            reported = true;
        }
        if (!clicked && renderer->dataChannel()) {
            QTest::mouseClick(view.get(), Qt::LeftButton, {}, click);
            sendLine({ { "clicked", { { "x", click.x() }, { "y", click.y() } } } });
            clicked = true;
        }
    });
    watch.start(20);
    const int status = application.exec();
    view.reset();
    renderer->disconnect();
    return status;
}
