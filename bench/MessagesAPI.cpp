// The in-app agent's side of the messages API, each against a baseline in the same run:
// - reading an answer's event stream, in MB/s, against only cutting the same bytes into lines:
//   once from memory, and once as the agent reads it, through the curl client from a server on
//   127.0.0.1 that writes from a thread of its own (so its writing costs the reader nothing),
//   where the baseline reads the same answer through the same client;
// - turning a 2,000-message history into a request body (done again for every request)
//   against encoding the same request JSON when it is already built.
#include "AI/InApp/MessagesAPI/MessagesRequest.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Net/SSE/ServerSentEventParser.h"
#include "Base/Process/LineSplitter.h"
#include "BenchRatio.h"
#include "BenchWait.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vorlix;

namespace {

constexpr std::size_t chunkSize = 16 * 1024;

// About 2 MB of an answer as the API streams it: text deltas of varied length, with the
// message's start and end around them.
const std::string& streamBytes()
{
    static const std::string bytes = [] {
        std::string out = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"usage\":{\"input_tokens\":12}}}\n\n";
        out += "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
        for (std::size_t i = 0; out.size() < 2 * 1024 * 1024; ++i) {
            out += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"";
            out += std::string(8 + i % 40, static_cast<char>('a' + i % 26));
            out += "\"}}\n\n";
            if (i % 50 == 0)
                out += "event: ping\ndata: {\"type\": \"ping\"}\n\n";
        }
        out += "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
        return out;
    }();
    return bytes;
}

void BM_Baseline_StreamLines(benchmark::State& state)
{
    const std::string& bytes = streamBytes();
    std::size_t lines = 0;
    for (auto _ : state) {
        LineSplitter splitter(1024 * 1024);
        const LineSplitter::Emit count = [&](std::string line) { lines += line.empty() ? 0 : 1; };
        for (std::size_t at = 0; at < bytes.size(); at += chunkSize)
            splitter.append(std::string_view(bytes).substr(at, chunkSize), count);
        splitter.finish(count);
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ServerSentEventParsing(benchmark::State& state)
{
    const std::string& bytes = streamBytes();
    std::size_t events = 0;
    std::vector<ServerSentEventParser::Event> batch;
    for (auto _ : state) {
        ServerSentEventParser parser(4 * 1024 * 1024, 8 * 1024 * 1024);
        for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
            batch.clear();
            parser.append(std::string_view(bytes).substr(at, chunkSize), batch);
            events += batch.size();
        }
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Answers every connection on 127.0.0.1 with the whole stream as one event-stream answer, then
// closes it.
class LoopbackStreamServer {
public:
    LoopbackStreamServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error(std::string("no loopback listener: ") + std::strerror(errno));
        m_port = ntohs(address.sin_port);
        m_answer = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " + std::to_string(streamBytes().size())
            + "\r\nConnection: close\r\n\r\n" + streamBytes();
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackStreamServer()
    {
        m_stopping = true;
        // Wakes the accept below.
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    LoopbackStreamServer(const LoopbackStreamServer&) = delete;
    LoopbackStreamServer& operator=(const LoopbackStreamServer&) = delete;

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(m_port)); }

private:
    void serve()
    {
        while (!m_stopping) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            for (std::size_t at = 0; at < m_answer.size();) {
                const ssize_t sent = ::send(connection, m_answer.data() + at, m_answer.size() - at, MSG_NOSIGNAL);
                if (sent <= 0)
                    break;
                at += static_cast<std::size_t>(sent);
            }
            ::close(connection);
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::string m_answer;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

// Counts what a reader finds in an answer read through the client, piece by piece as curl
// hands it over. The reader is given by value: it lives in this coroutine's frame.
template<typename Reader>
Task<std::size_t> streamedCount(std::shared_ptr<URLSessionHTTPClient> client, QUrl url, Reader reader, std::stop_token stop = {})
{
    HTTPRequest request;
    // A GET: a request body the server left unread would make its close a reset.
    request.method = "GET";
    request.url = std::move(url);
    auto response = co_await client->stream(std::move(request), stop);
    while (auto piece = co_await response.next(stop))
        reader.append(std::string_view(reinterpret_cast<const char*>(piece->data()), piece->size()));
    co_return reader.finish();
}

// Only cuts the answer into lines: what reading it costs before any event is made of it.
class LineCounter {
public:
    void append(std::string_view bytes)
    {
        m_splitter.append(bytes, [this](std::string line) { m_lines += line.empty() ? 0 : 1; });
    }
    std::size_t finish()
    {
        m_splitter.finish([this](std::string line) { m_lines += line.empty() ? 0 : 1; });
        return m_lines;
    }

private:
    LineSplitter m_splitter { 1024 * 1024 };
    std::size_t m_lines = 0;
};

class EventCounter {
public:
    void append(std::string_view bytes)
    {
        m_batch.clear();
        m_parser.append(bytes, m_batch);
        m_events += m_batch.size();
    }
    std::size_t finish() const { return m_events; }

private:
    ServerSentEventParser m_parser { 4 * 1024 * 1024, 8 * 1024 * 1024 };
    std::vector<ServerSentEventParser::Event> m_batch;
    std::size_t m_events = 0;
};

template<typename Reader>
void readThroughCurl(benchmark::State& state)
{
    LoopbackStreamServer server;
    auto client = std::make_shared<URLSessionHTTPClient>();
    std::size_t found = 0;
    for (auto _ : state)
        found += bench::wait(streamedCount(client, server.url(), Reader {}));
    if (found == 0)
        state.SkipWithError("nothing arrived");
    benchmark::DoNotOptimize(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * streamBytes().size()));
}

void BM_Baseline_StreamLinesThroughCurl(benchmark::State& state) { readThroughCurl<LineCounter>(state); }
void BM_ServerSentEventsThroughCurl(benchmark::State& state) { readThroughCurl<EventCounter>(state); }

// A long conversation: prompts, answers with tool uses and thinking, tool results.
std::vector<AIMessage> history()
{
    std::vector<AIMessage> messages;
    for (int i = 0; messages.size() < 2000; ++i) {
        const std::string n = std::to_string(i);
        AIMessage prompt;
        prompt.id = "u" + n;
        prompt.content.push_back(AIMessage::ContentBlock::text("Please change the view so that row " + n + " shows its title in bold and its date underneath."));
        AIMessage answer;
        answer.id = "a" + n;
        answer.role = AIMessage::Role::assistant;
        answer.content.push_back(AIThinkingBlock { "c2lnbmF0dXJl" + n, "The user wants row " + n + " changed; the view is in ContentView.", Date(1), Date(2) });
        answer.content.push_back(AITextBlock { "I'll update the row layout.", Date(2), Date(3) });
        answer.content.push_back(AIToolUseBlock { "toolu_" + n, "edit",
            JSON { { "old_string", "Text(item.title)" }, { "new_string", "VStack { Text(item.title).bold(); Text(item.date) }" } }, Date(3), Date(4) });
        AIMessage results;
        results.id = "r" + n;
        results.content.push_back(AIToolResultBlock { "toolu_" + n, "edit", "The edit was applied: 1 replacement.", false });
        messages.push_back(std::move(prompt));
        messages.push_back(std::move(answer));
        messages.push_back(std::move(results));
    }
    messages.resize(2000);
    return messages;
}

const std::string systemText = std::string(12000, 's');
const JSON tools = JSON::array({ JSON { { "name", "edit" }, { "description", std::string(800, 'd') }, { "input_schema", JSON::object() } } });

void BM_Baseline_EncodeRequestJSON(benchmark::State& state)
{
    const auto messages = history();
    // The same request as a JSON value: only its encoding is timed.
    const JSON body = JSON::parse(messagesRequest::streamingRequestBody(messages, AIModel::SonnetVersion::v4_6, systemText, tools));
    std::size_t size = 0;
    for (auto _ : state)
        size += body.dump(-1, ' ', false, JSON::error_handler_t::replace).size();
    benchmark::DoNotOptimize(size);
}

void BM_RequestFromHistory(benchmark::State& state)
{
    const auto messages = history();
    std::size_t size = 0;
    for (auto _ : state)
        size += messagesRequest::streamingRequestBody(messages, AIModel::SonnetVersion::v4_6, systemText, tools).size();
    benchmark::DoNotOptimize(size);
}

} // namespace

BENCHMARK(BM_Baseline_StreamLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerSentEventParsing)->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO("BM_ServerSentEventParsing", "BM_Baseline_StreamLines");
// Real time: the reader waits for the loopback connection as well as parsing. Against the same
// bytes from the same server through the same client, only cut into lines, so the ratio is what
// parsing costs on the path the agent reads, with the transfer's cost on both sides.
BENCHMARK(BM_Baseline_StreamLinesThroughCurl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServerSentEventsThroughCurl)->Unit(benchmark::kMillisecond)->UseRealTime();
VORLIX_BENCH_RATIO_TARGET("BM_ServerSentEventsThroughCurl", "BM_Baseline_StreamLinesThroughCurl", 0.66);
BENCHMARK(BM_Baseline_EncodeRequestJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestFromHistory)->Unit(benchmark::kMillisecond);
// Building the request may cost at most half again the encoding alone.
VORLIX_BENCH_RATIO_TARGET("BM_RequestFromHistory", "BM_Baseline_EncodeRequestJSON", 1 / 1.5);

int main(int argc, char** argv)
{
    // The curl client runs on this thread's event loop.
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
