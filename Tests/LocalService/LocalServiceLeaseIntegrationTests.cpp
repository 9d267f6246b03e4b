// An app's hold on this user's local service, against the service itself on a loopback port of
// the test's: the service proves itself to the lease and counts it, and once the service is gone
// (killed, its runtime file left behind) nothing of the process goes to its port, neither a call
// nor a websocket, while another program holds it, until a service of this user's proves
// itself there again; then what waited goes on to it.
#include "Base/Process/Process.h"
#include "Base/Process/ProvenService.h"
#include "LocalService/LocalService.h"
#include "Net/HTTP/TransportError.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Net/HTTPServer/LoopbackHTTPServer.h"
#include "Net/LocalService/LocalServiceLease.h"
#include "Net/LocalService/LocalServiceRuntime.h"
#include "Net/WebSocket/WebSocketTask.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

using namespace vorlix;
using namespace std::chrono_literals;
using test::spinUntil;

namespace {

// A service of this user's at the port, named in the runtime file as its program names itself.
std::unique_ptr<LocalService> serviceAt(quint16 port)
{
    auto service = std::make_unique<LocalService>(test::temporaryRoot() / "service", port, 0);
    service->setRuntimeSecret(LocalServiceRuntime::publish(service->port(), service->webPort()).secret);
    return service;
}

HTTPRequest call(quint16 port, const std::string& token)
{
    HTTPRequest request;
    request.method = "GET";
    request.url = QUrl(QStringLiteral("http://localhost:%1/users/me").arg(port));
    request.headerFields["Authorization"] = "Bearer " + token;
    return request;
}

} // namespace

TEST(LocalServiceLease, NothingGoesToALostServicesPortUntilAServiceThereProvesItself)
{
    auto service = serviceAt(0);
    const quint16 port = service->port();
    const std::string token = service->sessionToken();
    LocalServiceLease lease(port);
    ASSERT_TRUE(spinUntil([&] { return lease.isProven(); })) << "the service did not prove itself";
    EXPECT_EQ(service->leaseCount(), 1u);
    URLSessionHTTPClient client;
    EXPECT_EQ(test::awaitTask(client.send(call(port, token))).statusCode, 200);

    // Killed: its record stays behind, and another program takes the port.
    service.reset();
    ASSERT_TRUE(spinUntil([&] { return !lease.isProven(); }));
    auto impostor = std::make_unique<LoopbackHTTPServer>(port);
    impostor->setHandler([](const HTTPServerRequest&) { return HTTPServerResponse::json(200, R"({"user":{"id":"u"}})"); });
    auto waiting = client.send(call(port, token));
    auto socket = WebSocketTask::make({ QUrl(QStringLiteral("ws://localhost:%1/projects/p/stream/edit").arg(port)),
        { { "Authorization", "Bearer " + token } }, 60s });
    socket->resume();
    // A stopped wait ends as stopped, having sent nothing.
    std::stop_source stop;
    auto stopped = client.send(call(port, token), stop.get_token());
    spinUntil([] { return false; }, 1500ms);
    stop.request_stop();
    EXPECT_THROW(test::awaitTask(std::move(stopped)), CancelledError);
    EXPECT_FALSE(lease.isProven());
    EXPECT_GT(impostor->requestCount(), 0u) << "the lease did not try the port again";
    for (const auto& request : impostor->requests()) {
        EXPECT_EQ(request.path, LocalServiceRuntime::leasePath) << "the other program was asked " << request.target;
        EXPECT_FALSE(request.header("Authorization"));
    }

    // The other program goes, and a service of this user's takes the port: what waited goes on.
    impostor.reset();
    auto next = serviceAt(port);
    ASSERT_TRUE(spinUntil([&] { return lease.isProven(); })) << "the new service did not prove itself";
    EXPECT_EQ(lease.proofCount(), 2);
    EXPECT_EQ(test::awaitTask(std::move(waiting)).statusCode, 200);
    EXPECT_TRUE(spinUntil([&] { return socket->state() != WebSocketTask::State::suspended && next->leaseCount() == 1; }));
    socket->cancel();
}

// The proof is of the runtime file's secret: a listener that answers the lease's address as the
// service does, with any proof but the secret's, is never taken for the service, and what waits
// for it fails unsent once the wait's limit passes.
TEST(LocalServiceLease, AListenerThatDoesNotKnowTheSecretIsNeverProven)
{
    LoopbackHTTPServer other;
    const quint16 port = other.port();
    LocalServiceRuntime::publish(port, 0);
    other.setStreamingHandler([](const HTTPServerRequest& request, std::shared_ptr<HTTPResponseWriter> writer) {
        writer->writeHead(200, { { LocalServiceRuntime::proofHeader, LocalServiceRuntime::proof("not the secret", request.queryItem("challenge").value_or("")) } },
            HTTPServerResponse::Framing::Chunked, HTTPServerResponse::Connection::Close);
        writer->finish();
    });
    ManualClock clock;
    const Clock::Override onTheTestsClock(clock);
    LocalServiceLease lease(port, clock);
    ASSERT_TRUE(spinUntil([&] { return other.requestCount() > 0; }));
    URLSessionHTTPClient client;
    auto call = client.send(::call(port, "tok"));
    // So does what a program would be started with.
    const std::string address = "http://localhost:" + std::to_string(port) + "/anthropic";
    auto programAddress = ProvenService::address(address);
    EXPECT_FALSE(ProvenService::addressNow(address));
    spinUntil([] { return false; }, 100ms);
    clock.advance(LocalServiceLease::proofWait);
    EXPECT_THROW(test::awaitTask(std::move(programAddress)), ProvenService::NotProven);
    try {
        test::awaitTask(std::move(call));
        ADD_FAILURE() << "the call went to a listener that never proved itself";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.errorCase(), TransportError::Case::cannotConnectToHost);
    }
    EXPECT_EQ(lease.proofCount(), 0);
    EXPECT_GT(other.requestCount(), 0u);
    for (const auto& request : other.requests())
        EXPECT_EQ(request.path, LocalServiceRuntime::leasePath);
}

// A later start of the app may start the service again at another port, the one its runtime
// file then names: the lease proves that one, and what this process sends to the service's
// address, and the addresses it hands to programs, go there from then on. Addresses of other
// hosts and ports are none of the lease's.
TEST(LocalServiceLease, AServiceProvedAgainAtAnotherPortTakesWhatWasAddressedToTheFirst)
{
    auto service = serviceAt(0);
    const quint16 first = service->port();
    const std::string token = service->sessionToken();
    LocalServiceLease lease(first);
    ASSERT_TRUE(spinUntil([&] { return lease.isProven(); }));
    const std::string model = "http://localhost:" + std::to_string(first) + "/anthropic";
    EXPECT_EQ(ProvenService::addressNow(model), model);

    service.reset();
    ASSERT_TRUE(spinUntil([&] { return !lease.isProven(); }));
    EXPECT_FALSE(ProvenService::addressNow(model));
    URLSessionHTTPClient client;
    auto waiting = client.send(call(first, token));
    auto programAddress = ProvenService::address(model);
    auto socket = WebSocketTask::make({ QUrl(QStringLiteral("ws://localhost:%1/projects/p/stream/edit").arg(first)),
        { { "Authorization", "Bearer " + token } }, 60s });
    socket->resume();

    auto next = serviceAt(0);
    const quint16 moved = next->port();
    ASSERT_NE(moved, first);
    ASSERT_TRUE(spinUntil([&] { return lease.isProven(); }, 10s)) << "the service at its new port did not prove itself";
    EXPECT_EQ(lease.currentPort(), moved);
    EXPECT_EQ(lease.port(), first);
    const std::string movedModel = "http://localhost:" + std::to_string(moved) + "/anthropic";
    EXPECT_EQ(test::awaitTask(std::move(programAddress)), movedModel);
    EXPECT_EQ(test::awaitTask(std::move(waiting)).statusCode, 200);
    EXPECT_TRUE(spinUntil([&] { return socket->state() != WebSocketTask::State::suspended && next->leaseCount() == 1; }));
    socket->cancel();
    EXPECT_EQ(test::awaitTask(client.send(call(first, token))).statusCode, 200);
    EXPECT_EQ(ProvenService::addressNow(model), movedModel);
    EXPECT_EQ(ProvenService::addressNow(movedModel), movedModel);
    for (const std::string other : { "https://api.example.com/anthropic", "http://localhost:1/anthropic" }) {
        EXPECT_EQ(ProvenService::addressNow(other), other);
        EXPECT_EQ(test::awaitTask(ProvenService::address(other)), other);
    }
}

// A program started with the service's address and a credential ends the moment the service is
// lost, with what it started, before it could retry against whatever takes the port; others
// go on.
TEST(LocalServiceLease, TheProgramsHoldingTheServicesAddressEndWithItsProof)
{
    auto service = serviceAt(0);
    LocalServiceLease lease(service->port());
    ASSERT_TRUE(spinUntil([&] { return lease.isProven(); }));
    auto started = [](bool holds) {
        Process::Configuration configuration { .arguments = { "/bin/sh", "-c", "sleep 60 & wait" } };
        configuration.holdsServiceAddress = holds;
        return Process::start(std::move(configuration));
    };
    auto holding = started(true);
    auto other = started(false);

    service.reset();
    ASSERT_TRUE(spinUntil([&] { return !lease.isProven(); }));
    EXPECT_TRUE(spinUntil([&] { return !holding->isRunning(); }, 2s)) << "the program outlived the service's proof";
    EXPECT_EQ(test::awaitTask(holding->wait()), Process::ExitStatus::signaled(SIGKILL));
    EXPECT_TRUE(other->isRunning());
    other->kill();
    test::awaitTask(other->wait());
}
