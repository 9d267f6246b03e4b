/*
 * Runs the HTTP client against a local test server and checks the three ways it hands over an
 * answer: a stream read piece by piece, a download written to a path, and one whole response from
 * send(). The tests first tell the server what to answer, through a queue or a handler, then make
 * the request and wait for its task with awaitTask. A stream is read with next() until that gives
 * no value, and transport failures arrive as a thrown TransportError. Where the moment matters,
 * the server holds its answer until releaseHeld(), so the checks do not depend on sleeping for the
 * right time.
 */
#include "Base/Core/Error.h"
#include "Base/Files/FileSystemError.h"
#include "Net/HTTP/TransportError.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vorlix::urlSessionHTTPClientStreamingIntegrationTests {

using namespace std::chrono_literals;
using namespace vorlix;
using test::awaitTask;
using test::HttpResponse;
using test::HttpTestServer;
using test::spinUntil;
using Stream = URLSessionHTTPClient::ResponseStream;

namespace {

HTTPRequest getOf(const QUrl& url)
{
    HTTPRequest request;
    request.url = url;
    request.method = "GET";
    return request;
}

// Copies by length, so zero bytes in a body survive the conversion.
std::string text(const Data& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Reads the rest of a stream; the failure, if one ends it, is left to the caller.
Task<std::string> readAll(Stream* stream, std::stop_token stop = {})
{
    // Only the pointer is kept across suspensions, so the stream must outlive the returned task.
    std::string body;
    // The end is an empty optional and leaves the loop. An exception from next() leaves the
    // coroutine and takes the collected body with it, so a test that wants the bytes before a
    // break has to loop by itself.
    while (auto piece = co_await stream->next(stop))
        body += text(*piece);
    co_return body;
}

std::string fileText(const std::filesystem::path& path)
{
    // A file that cannot be opened also reads as an empty string, so comparing with "" does not
    // prove that the file exists.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Counts the direct entries of the folder, subfolders included, without descending into them. A
// missing folder throws.
std::size_t fileCount(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

} // namespace

TEST(URLSessionHTTPClientStream, HandsOverTheHeadAtOnceThenTheBodyAsItArrives)
{
    HttpTestServer server;
    auto answer = HttpResponse::streamed(201, { { 0ms, "first " }, { 0ms, "second" } })
                      .withHeader("Request-Id", "req_1")
                      .withHeader("X-Twice", "a")
                      .withHeader("x-twice", "b");
    // Parts are counted from zero, so 1 holds back "second" and lets "first " go out.
    answer.holdBeforePart = 1;
    server.enqueue(answer);
    URLSessionHTTPClient client;
    auto stream = awaitTask(client.stream(getOf(server.url("/stream"))));
    EXPECT_EQ(stream.statusCode(), 201);
    EXPECT_EQ(stream.headerValue("request-id"), "req_1");
    // Names match whatever their case, and the two fields sent as X-Twice and x-twice become one
    // value, joined in the order they were sent.
    EXPECT_EQ(stream.headerValue("X-TWICE"), "a, b");
    EXPECT_EQ(stream.headerValue("absent"), std::nullopt);

    // The second part is held back by the server: the first arrives without it.
    EXPECT_EQ(text(awaitTask(stream.next()).value()), "first ");
    // Waits until the server has reached the hold, so that the release meets an answer that is
    // being held.
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    server.releaseHeld();
    EXPECT_EQ(awaitTask(readAll(&stream)), "second");
    EXPECT_EQ(awaitTask(stream.next()), std::nullopt) << "the end stays the end";
}

TEST(URLSessionHTTPClientStream, AStopOrADroppedStreamEndsTheTransfer)
{
    HttpTestServer server;
    // Both rounds share one server, so its count of abandoned responses carries over from the
    // first round to the second.
    for (const bool dropped : { false, true }) {
        SCOPED_TRACE(dropped ? "dropped" : "stopped");
        auto held = HttpResponse::streamed(200, { { 0ms, "begun" } });
        // The body is sent but the answer is not finished, so the transfer is still open when the
        // test ends it.
        held.hold = HttpResponse::Hold::BeforeEnd;
        server.enqueue(held);
        URLSessionHTTPClient client;
        // Owned through a pointer so that the stream can be destroyed at a chosen moment while its
        // client lives on.
        auto stream = std::make_unique<Stream>(awaitTask(client.stream(getOf(server.url("/held")))));
        EXPECT_EQ(text(awaitTask(stream->next()).value()), "begun");
        if (dropped) {
            stream.reset();
        } else {
            std::stop_source stop;
            auto waiting = stream->next(stop.get_token());
            stop.request_stop();
            // A stop is reported as CancelledError, not as an empty optional, which would look
            // like a complete body.
            EXPECT_THROW(awaitTask(std::move(waiting)), CancelledError);
        }
        // The stopped round brings the count to 1 and the dropped round to 2. The server notices
        // the closed connection in its own time, hence the wait.
        EXPECT_TRUE(spinUntil([&] { return server.abandonedResponseCount() == (dropped ? 2u : 1u); }));
        server.releaseHeld();
    }
}

TEST(URLSessionHTTPClientStream, WhatArrivedBeforeABreakIsReadBeforeTheFailure)
{
    HttpTestServer server;
    auto cut = HttpResponse::streamed(200, { { 0ms, "kept" } });
    // The connection breaks after "kept" instead of ending properly.
    cut.cutAtEnd = true;
    server.enqueue(cut);
    URLSessionHTTPClient client;
    auto stream = awaitTask(client.stream(getOf(server.url("/cut"))));
    std::string body;
    try {
        // Looped by hand instead of through readAll(), because body must still hold "kept" after
        // next() has thrown.
        while (auto piece = awaitTask(stream.next()))
            body += text(*piece);
        // Reached only when the stream ends as if it were complete.
        ADD_FAILURE() << "the break was not reported";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.errorCase(), TransportError::Case::networkConnectionLost) << error.description();
    }
    EXPECT_EQ(body, "kept");
}

// A reader that falls behind holds the peer back instead of the body piling up in memory, and
// a peer held back is not a stalled one.
TEST(URLSessionHTTPClientStream, AReaderThatFallsBehindHoldsThePeerBackWithoutTimingOut)
{
    HttpTestServer server;
    const std::string body(8 * 1024 * 1024, 'x');
    server.enqueue(HttpResponse::text(200, body));
    // The limits are a 200 ms transfer timeout, no overall deadline, and a maximum equal to the
    // body's 8 MiB: a body of exactly the maximum is still accepted.
    URLSessionHTTPClient client(URLSessionHTTPClient::Limits { 200ms, URLSessionHTTPClient::noDeadline, body.size() });
    auto stream = awaitTask(client.stream(getOf(server.url("/big"))));
    // Far longer than the transfer timeout, with the event loop running and nobody reading.
    spinUntil([] { return false; }, 800ms);
    const auto first = awaitTask(stream.next());
    ASSERT_TRUE(first);
    // The first piece shows how much was gathered while nobody read: at most the stream buffer
    // plus 256 KiB of slack, far below the whole 8 MiB.
    EXPECT_LE(first->size(), URLSessionHTTPClient::streamBufferSize + 256 * 1024);
    // The sizes must add up to the full body, so holding the peer back neither loses nor repeats
    // bytes.
    EXPECT_EQ(first->size() + awaitTask(readAll(&stream)).size(), body.size());
}

TEST(URLSessionHTTPClientStream, FailuresBeforeTheHeadFailTheStream)
{
    HttpTestServer server;
    auto stalled = HttpResponse::json(200, "{}");
    // Not even the status is sent, so stream() itself fails after 300 ms and there is no stream to
    // read.
    stalled.hold = HttpResponse::Hold::BeforeHead;
    server.enqueue(stalled);
    URLSessionHTTPClient client(URLSessionHTTPClient::Limits { 300ms, URLSessionHTTPClient::noDeadline, 1024 });
    const auto timedOut = test::failureAs<TransportError>(client.stream(getOf(server.url("/stalled"))));
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->errorCase(), TransportError::Case::timedOut);
    server.releaseHeld();

    // 2048 bytes against a maximum of 1024: the failure again comes from stream(), not from a
    // later next(). The client that has just timed out is used again.
    server.enqueue(HttpResponse::text(200, std::string(2048, 'x')));
    const auto tooLarge = test::failureAs<TransportError>(client.stream(getOf(server.url("/large"))));
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->errorCase(), TransportError::Case::dataLengthExceedsMaximum);
}

TEST(URLSessionHTTPClientDownload, WritesASuccessfulBodyInPlaceAndLeavesTheFileAloneOtherwise)
{
    struct Case {
        const char* name;
        HttpResponse response;
        // -1 stands for a download that must throw a TransportError.
        std::int64_t status;
        std::string file; // what the destination holds afterwards
        std::string body; // what the answer carries
    };
    auto cut = HttpResponse::streamed(200, { { 0ms, "part" } });
    cut.cutAtEnd = true;
    // On success the bytes go to the file and the answer's body stays empty; a 204 therefore
    // replaces "before" with an empty file. A 404 does the opposite: the file is untouched and the
    // body carries "missing".
    const std::vector<Case> cases {
        { "a success", HttpResponse::text(200, std::string(300'000, 'd')), 200, std::string(300'000, 'd'), "" },
        { "an empty success", HttpResponse::empty(204), 204, "", "" },
        { "a failure status", HttpResponse::text(404, "missing"), 404, "before", "missing" },
        { "a body broken off", cut, -1, "before", "" },
    };
    HttpTestServer server;
    URLSessionHTTPClient client;
    const auto folder = test::temporaryRoot() / "downloads";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for every case, so the count below sees nothing left by an earlier one.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const auto destination = folder / "file.bin";
        // The temporary stream closes at the end of the statement, so "before" is on disk when the
        // download begins.
        std::ofstream(destination) << "before";
        server.enqueue(c.response);
        try {
            const auto response = awaitTask(client.download(getOf(server.url("/file")), destination));
            // This also catches a broken body that is wrongly accepted, since no status equals -1.
            EXPECT_EQ(response.statusCode, c.status);
            EXPECT_EQ(text(response.body), c.body);
        } catch (const TransportError& error) {
            EXPECT_EQ(c.status, -1) << error.description();
        }
        EXPECT_EQ(fileText(destination), c.file);
        EXPECT_EQ(fileCount(folder), 1u) << "no partial file is left beside it";
    }

    server.enqueue(HttpResponse::text(200, "body"));
    // The folder "missing" does not exist, so the failure is one of the file system although the
    // server's answer is good.
    EXPECT_THROW(awaitTask(client.download(getOf(server.url("/file")), folder / "missing" / "file.bin")), FileSystemError);
}

TEST(URLSessionHTTPClientPolicy, RedirectsAndLocalFilesAreFollowedOnlyWhenThePolicySaysSo)
{
    const auto file = test::temporaryRoot() / "local.txt";
    std::ofstream(file) << "local";
    using Policy = URLSessionHTTPClient::Policy;
    // By default a redirect is returned as the answer and local files are refused.
    const Policy plain {};
    const Policy downloads { URLSessionHTTPClient::Redirects::followedOverHTTP, URLSessionHTTPClient::LocalFiles::read };
    HttpTestServer server;
    const std::string moved = server.url("/moved").toString().toStdString();
    // The target address is captured by value, so the handler owns its copy.
    server.setHandler([moved](const test::HttpRequest& request) {
        if (request.path == "/moved")
            return HttpResponse::text(200, "moved");
        if (request.path == "/to-ftp")
            return HttpResponse::empty(302).withHeader("Location", "ftp://127.0.0.1/x");
        // Every other path, "/start" among them, redirects with a body, so the case that does not
        // follow has something to compare.
        return HttpResponse::text(302, "redirect body").withHeader("Location", moved);
    });
    struct Case {
        const char* name;
        Policy policy;
        QUrl url;
        std::int64_t status; // -1: fails with unsupportedURL
        std::string body;
    };
    // The ftp row shows that following stops at a change to a scheme other than HTTP. A local file
    // has no HTTP status, so its response reports 0.
    const std::vector<Case> cases {
        { "a redirect is an answer", plain, server.url("/start"), 302, "redirect body" },
        { "a redirect is followed", downloads, server.url("/start"), 200, "moved" },
        { "but not away from http", downloads, server.url("/to-ftp"), -1, "" },
        { "a file is refused", plain, QUrl::fromLocalFile(QString::fromStdString(file.string())), -1, "" },
        { "a file is read, without a status", downloads, QUrl::fromLocalFile(QString::fromStdString(file.string())), 0, "local" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The policy is fixed at construction, so each case needs its own client.
        URLSessionHTTPClient client(URLSessionHTTPClient::Limits {}, c.policy);
        try {
            const auto response = awaitTask(client.send(getOf(c.url)));
            EXPECT_EQ(response.statusCode, c.status);
            EXPECT_EQ(text(response.body), c.body);
        } catch (const TransportError& error) {
            EXPECT_EQ(c.status, -1) << error.description();
            EXPECT_EQ(error.errorCase(), TransportError::Case::unsupportedURL) << error.description();
        }
    }
}

} // namespace vorlix::urlSessionHTTPClientStreamingIntegrationTests
