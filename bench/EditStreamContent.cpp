// The edit stream's effective content (the service's content with the pending uploads laid over
// it, worked out anew on every read) with a 1 MB code and five uploads still waiting for the
// service, against copying the service's content alone. The stream is a real one: a socket on
// 127.0.0.1 answers the handshake and sends the snapshot, then never answers an upload, so all
// five stay pending.
#include "Base/Logging/Console.h"
#include "Service/Records/ServiceCoders.h"
#include "Service/Session/Session.h"
#include "Service/Streams/EditorSocketConnection.h"

#include "BenchRatio.h"
#include "BenchWait.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <string>

using namespace vorlix;

namespace {

constexpr std::size_t codeBytes = 1u << 20;
constexpr int pendingUploads = 5;

std::string snapshotFrame()
{
    std::string code;
    code.reserve(codeBytes);
    while (code.size() < codeBytes)
        code += "        Text(\"line " + std::to_string(code.size()) + "\")\n";
    const JSON project = { { "id", "p1" }, { "name", "Demo" }, { "kind", "app" }, { "icon_symbol", "star" }, { "accent_color", "red" },
        { "foreground_color", "white" }, { "background_color", "black" }, { "version", "1" }, { "instructions", "" },
        { "min_os_version", "26.0" }, { "capabilities", JSON::object() }, { "created_at", "2025-03-01T10:00:00.000Z" },
        { "updated_at", "2025-03-02T10:00:00.000Z" } };
    const JSON content = { { "project", project }, { "messages", JSON::array() }, { "commits", JSON::array() }, { "code", code },
        { "name", "Demo" }, { "icon_symbol", "star" }, { "accent_color", "red" }, { "foreground_color", "white" },
        { "background_color", "black" }, { "instructions", "" }, { "min_os_version", "26.0" }, { "capabilities", JSON::object() },
        { "version", "1" } };
    return JSON { { "type", "content_snapshot" }, { "content", content } }.dump();
}

// The service's edit stream: answers the first frame of each socket with the handshake reply and
// the snapshot, and ignores everything after it.
class EditService {
public:
    EditService() : m_server(QStringLiteral("bench"), QWebSocketServer::NonSecureMode), m_snapshot(QString::fromStdString(snapshotFrame()))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                auto answered = std::make_shared<bool>(false);
                auto answer = [this, socket, answered] {
                    if (std::exchange(*answered, true))
                        return;
                    socket->sendTextMessage(QStringLiteral(R"({"type":"handshake_response","id":"bench"})"));
                    socket->sendTextMessage(m_snapshot);
                };
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [answer](const QString&) { answer(); });
                QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [answer](const QByteArray&) { answer(); });
                QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QWebSocketServer m_server;
    QString m_snapshot;
};

// Reports a usable network at once, so the connection does not wait for the system's monitor.
class AlwaysOnline : public NetworkPathMonitor {
public:
    void start(std::function<void(bool)> onUpdate) override { onUpdate(true); }
};

struct Fixture {
    EditService service;
    VorlixClient client { VorlixClientEnvironment::makeLocal(service.port()), AnalyticsProduct::vorlix };
    VorlixClient::Session session { client, "token",
        makeServiceResponseDecoder().decodeFromJSON<User>(JSON { { "id", "bench" }, { "email", "b@example.com" }, { "instructions", "" } }) };
    EditorSocketConnection connection { session, ClassicProject::ID("p1"), std::make_unique<AlwaysOnline>(),
        [] { return std::optional<std::string>("Bench"); } };

    Fixture()
    {
        const Console::Capture quiet; // the stream's progress lines
        connection.connect();
        bench::wait(connection.waitForInitialContentLoad());
        // Edits in flight: the first goes out and the service never answers; the rest queue.
        for (int i = 0; i < pendingUploads; ++i) {
            ProjectOperation::SetContentRequest set;
            set.name = "Name " + std::to_string(i);
            set.accentColor = i % 2 == 0 ? "blue" : "green";
            if (i == pendingUploads - 1)
                set.code = connection.latestServerContent().value().code + "// edited\n";
            connection.applyChanges({ ProjectOperation { set } }, std::function<void()> {});
        }
    }
    ~Fixture()
    {
        const Console::Capture quiet;
        connection.disconnect();
    }
};

Fixture* fixture = nullptr;

void BM_Baseline_CopyServerContent(benchmark::State& state)
{
    const auto& server = fixture->connection.latestServerContent().value();
    for (auto _ : state) {
        EditorSocketConnection::Content copy = server;
        benchmark::DoNotOptimize(copy.code.size());
    }
}

void BM_EffectiveContent(benchmark::State& state)
{
    if (fixture->connection.queuedChangeCount() + (fixture->connection.hasActiveChangeRequest() ? 1 : 0) != pendingUploads) {
        state.SkipWithError("the uploads are not all pending");
        return;
    }
    for (auto _ : state) {
        const auto content = fixture->connection.content();
        benchmark::DoNotOptimize(content.code.size());
    }
}

} // namespace

BENCHMARK(BM_Baseline_CopyServerContent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EffectiveContent)->Unit(benchmark::kMicrosecond);
// At most 1.3 times the copy: a ratio of 1/1.3 or more.
VORLIX_BENCH_RATIO_TARGET("BM_EffectiveContent", "BM_Baseline_CopyServerContent", 1.0 / 1.3);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Fixture made;
    fixture = &made;
    const int result = vorlix::bench::runBenchmarks(argc, argv);
    fixture = nullptr;
    return result;
}
