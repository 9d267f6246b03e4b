// Runs inside run-in-local-network: a private loopback network with its own avahi daemon,
// where avahi-publish and avahi-browse are independent peers of our listener and browser.
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "ProjectClient/Connection/BonjourBrowser.h"
#include "AppServer/Transport/BonjourServerListener.h"
#include "Net/LocalNetwork/BonjourTransport.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Process/Process.h"
#include "Service/Relay/RelayHostDeviceType.h"

#include "Support/AwaitTask.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::spinUntil;

namespace {

Data bytes(const std::string& text)
{
    return Data(text.begin(), text.end());
}

// Turns the end of the stream into "<end>", so one EXPECT_EQ can tell a closed connection from a
// message. No test may send that text as a payload.
std::string text(const std::optional<Data>& message)
{
    return message ? std::string(message->begin(), message->end()) : "<end>";
}

// Stands in for the project server's hello exchange: answers the hello, turns away another
// protocol version, then echoes every message of an accepted client.
Task<> helloThenEcho(std::shared_ptr<AppTransport> transport)
{
    // A peer that leaves before its hello gets no answer; the coroutine simply finishes.
    auto hello = co_await transport->messages().next();
    if (!hello)
        co_return;
    const auto decoded = JSONDecoder().decode<AppServerHello>(std::string(hello->begin(), hello->end()));
    AppServerHelloResponse response;
    response.deviceName = "listener";
    // Only an equal version is accepted, so one below and one above currentProtocolVersion are
    // both turned away.
    response.rejected = decoded.protocolVersion != currentProtocolVersion;
    const std::string answer = JSONEncoder().encode(response);
    co_await transport->send(bytes(answer));
    // The answer has been sent by now, so a rejected client reads the response first and the end
    // of its stream next.
    if (response.rejected)
        co_return;
    while (auto message = co_await transport->messages().next())
        co_await transport->send(std::move(*message));
}

Task<> echo(std::shared_ptr<AppTransport> transport)
{
    while (auto message = co_await transport->messages().next())
        co_await transport->send(std::move(*message));
}

// Returns without waiting for the connection to be established; callers go straight on to send.
// The transport owns the socket from here on.
std::shared_ptr<BonjourTransport> connectTo(std::uint16_t port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    return std::make_shared<BonjourTransport>(std::move(socket));
}

std::unique_ptr<Process> startProgram(std::vector<std::string> arguments)
{
    Process::Configuration configuration;
    configuration.arguments = std::move(arguments);
    // nextLineFor reads the output line by line through standardOutputLines, which is why it is
    // delivered as Lines.
    configuration.standardOutput = Process::Output::Lines;
    configuration.standardError = Process::Output::Discard;
    return Process::start(std::move(configuration));
}

// Ends a peer program and waits until it is gone (a peer that exits withdraws what it
// published).
void stopProgram(Process& program)
{
    program.terminate();
    (void)awaitTask(program.wait());
}

// avahi-browse's parsable lines: "+;iface;proto;name;type;domain" when a service appears,
// "-;…" when it goes, "=;…;host;address;port;txt" once resolved.
std::string nextLineFor(AsyncStream<std::string>& lines, char event, const std::string& name)
{
    // The 20 seconds apply to each line afresh, not to the whole search. Lines that do not match
    // are consumed, so successive calls on one stream must ask for events in the order they occur.
    while (auto line = awaitTask(lines.next(), std::chrono::seconds(20))) {
        // The semicolons make the name match a whole field: "ours" is found in "+;lo;IPv4;ours;…"
        // but not in "+;lo;IPv4;yours;…".
        if (!line->empty() && (*line)[0] == event && line->find(";" + name + ";") != std::string::npos)
            return *line;
    }
    return "<end>";
}

} // namespace

TEST(BonjourListenerTests, FailsWhenTheSystemBusCannotBeReached)
{
    // The bus library reads the bus address once per process, so this runs in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
            try {
                // The constructor itself has to throw. Only the catch exits with 0; a listener
                // that gets built falls through to exit code 1.
                BonjourServerListener listener(echo, std::nullopt, 0);
            } catch (const GenericError&) {
                std::_Exit(0);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(BonjourListenerTests, AdvertisesTheProtocolVersionsAndTheDeviceType)
{
    // Port 0 lets the system choose a free one, so the tests ask port() for the number instead of
    // fixing it.
    BonjourServerListener listener(echo, std::string("advertised"), 0);
    // The name may not be set yet when the constructor returns, so it is waited for before
    // avahi-browse is asked to look.
    ASSERT_TRUE(spinUntil([&] { return listener.serviceName().has_value(); }));
    EXPECT_EQ(listener.serviceName(), "advertised");
    // -r asks for resolved entries, without which no '=' line would come; -p gives the parsable
    // form and -k keeps the service type unreplaced by a descriptive name.
    auto browse = startProgram({ "avahi-browse", "-r", "-p", "-k", "_vorlix._tcp" });
    auto lines = browse->standardOutputLines();
    const std::string resolved = nextLineFor(lines, '=', "advertised");
    stopProgram(*browse);
    // Address and port are matched with their separators, so port 400 could not pass for 4001.
    EXPECT_NE(resolved.find(";127.0.0.1;" + std::to_string(listener.port()) + ";"), std::string::npos) << resolved;
    // These two literals do not follow currentProtocolVersion, so they have to be changed along
    // with it.
    EXPECT_NE(resolved.find("\"minV=28\""), std::string::npos) << resolved;
    EXPECT_NE(resolved.find("\"maxV=28\""), std::string::npos) << resolved;
    // The closing quote is part of the search, so a longer value that merely starts with the
    // expected one does not match.
    const std::string deviceType = "\"devT=" + std::string(rawValue(currentRelayHostDeviceType())) + "\"";
    EXPECT_NE(resolved.find(deviceType), std::string::npos) << resolved;
}

TEST(BonjourListenerTests, StoppingWithdrawsTheServiceAndKeepsAcceptedConnections)
{
    BonjourServerListener listener(echo, std::string("stopping"), 0);
    auto browse = startProgram({ "avahi-browse", "-p", "-k", "_vorlix._tcp" });
    auto lines = browse->standardOutputLines();
    // The browse must have seen the service appear before the stop, or there would be no '-' line
    // to wait for later.
    ASSERT_NE(nextLineFor(lines, '+', "stopping"), "<end>");

    auto client = connectTo(listener.port());
    awaitTask(client->send(bytes("before")));
    // The echo proves the listener has accepted this connection and is serving it. A connected
    // socket alone could still be waiting in the system's queue when stop() is called.
    EXPECT_EQ(text(awaitTask(client->messages().next())), "before");

    listener.stop();
    EXPECT_NE(nextLineFor(lines, '-', "stopping"), "<end>");
    stopProgram(*browse);
    EXPECT_EQ(listener.serviceName(), std::nullopt);

    // The same echo coroutine answers after the stop, so stop() must end neither the accepted
    // connection nor its handler.
    awaitTask(client->send(bytes("after")));
    EXPECT_EQ(text(awaitTask(client->messages().next())), "after");

    QTcpSocket late;
    // Asks the stopped listener for its port, so this check relies on port() still giving the
    // number it had while listening.
    late.connectToHost(QHostAddress::LocalHost, listener.port());
    EXPECT_TRUE(spinUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; }));
    // A refusal, unlike a timeout, shows that nothing listens on the port any more.
    EXPECT_EQ(late.error(), QAbstractSocket::ConnectionRefusedError);
}

TEST(BonjourListenerTests, ServesTwoClientsAtOnceAndRejectsOneWithoutTheOther)
{
    BonjourServerListener listener(helloThenEcho, std::string("two clients"), 0);
    // Both connections are opened before either hello is sent, so the two handlers overlap and a
    // listener that served one client at a time would stall.
    auto current = connectTo(listener.port());
    auto old = connectTo(listener.port());
    AppServerHello oldHello;
    // currentHello leaves its version at the default, which has to equal currentProtocolVersion
    // for it to be welcomed.
    oldHello.protocolVersion = currentProtocolVersion - 1;
    oldHello.deviceName = "old";
    AppServerHello currentHello;
    currentHello.deviceName = "current";
    awaitTask(old->send(bytes(JSONEncoder().encode(oldHello))));
    awaitTask(current->send(bytes(JSONEncoder().encode(currentHello))));

    const auto rejection = JSONDecoder().decode<AppServerHelloResponse>(text(awaitTask(old->messages().next())));
    EXPECT_TRUE(rejection.rejected);
    // helloThenEcho returns after the rejection, and that alone must close the connection from the
    // server's side.
    EXPECT_EQ(text(awaitTask(old->messages().next())), "<end>");

    const auto welcome = JSONDecoder().decode<AppServerHelloResponse>(text(awaitTask(current->messages().next())));
    EXPECT_FALSE(welcome.rejected);
    // Sent after the other connection has ended, so it shows that the rejection left this one
    // alone.
    awaitTask(current->send(bytes("still here")));
    EXPECT_EQ(text(awaitTask(current->messages().next())), "still here");
}

TEST(BonjourBrowserIntegration, ListsPublishedServersByNameWithTheirTXTRecords)
{
    // Started before Alpha although it sorts after it, so the expected order cannot come from the
    // order of starting. "+28" has to be read as 28.
    auto beta = startProgram({ "avahi-publish", "-s", "beta", "_vorlix._tcp", "4001", "minV=+28", "maxV=28", "devT=mac_studio" });
    auto alpha = startProgram({ "avahi-publish", "-s", "Alpha", "_vorlix._tcp", "4002" });
    // Malformed values must each read as absent without hiding the server: "28x" has trailing
    // text, maxV is empty and "toaster" is no known device type.
    auto gamma = startProgram({ "avahi-publish", "-s", "gamma", "_vorlix._tcp", "4003", "minV=28x", "maxV=", "devT=toaster" });
    auto unrelated = startProgram({ "avahi-publish", "-s", "delta", "_other._tcp", "4004" });

    BonjourBrowser browser;
    browser.startBrowsing();
    // The repeated start must not add a second set of entries: names() is compared as a whole
    // list, so a name listed twice would fail.
    browser.startBrowsing();
    EXPECT_TRUE(browser.isBrowsing().value());
    auto names = [&] {
        std::vector<std::string> result;
        for (const auto& server : browser.discoveredServers().value())
            result.push_back(server.name);
        return result;
    };
    const std::vector<std::string> expected { "Alpha", "beta", "gamma" };
    // Indexing servers[0] to servers[2] below depends on exactly these three being listed, in this
    // order. The service of the other type would break the equality too.
    ASSERT_TRUE(spinUntil([&] { return names() == expected; }, std::chrono::seconds(20))) << ::testing::PrintToString(names());

    const auto& servers = browser.discoveredServers().value();
    EXPECT_EQ(servers[0].minProtocolVersion, std::nullopt);
    EXPECT_EQ(servers[0].maxProtocolVersion, std::nullopt);
    EXPECT_EQ(servers[0].deviceType, std::nullopt);
    // The id joins name, type and domain, with a dot after the name but none before the domain:
    // "beta" + "." + "_vorlix._tcp" + "local".
    EXPECT_EQ(servers[1].id.rawValue, "beta._vorlix._tcplocal");
    EXPECT_EQ(servers[1].endpoint.address, "127.0.0.1");
    EXPECT_EQ(servers[1].endpoint.port, 4001);
    EXPECT_EQ(servers[1].minProtocolVersion, 28);
    EXPECT_EQ(servers[1].maxProtocolVersion, 28);
    EXPECT_EQ(servers[1].deviceType, RelayHostDeviceType::macStudio);
    EXPECT_EQ(servers[2].minProtocolVersion, std::nullopt);
    EXPECT_EQ(servers[2].maxProtocolVersion, std::nullopt);
    EXPECT_EQ(servers[2].deviceType, std::nullopt);

    // Ending the publisher withdraws its service, and only that entry may go; the other two keep
    // their order.
    stopProgram(*alpha);
    EXPECT_TRUE(spinUntil([&] { return names() == std::vector<std::string> { "beta", "gamma" }; }, std::chrono::seconds(20)))
        << ::testing::PrintToString(names());

    browser.stopBrowsing();
    EXPECT_FALSE(browser.isBrowsing().value());
    // The list must be empty at once, while beta and gamma are still being published. That is why
    // their programs are stopped only afterwards.
    EXPECT_TRUE(browser.discoveredServers().value().empty());
    for (auto* program : { beta.get(), gamma.get(), unrelated.get() })
        stopProgram(*program);
}

TEST(BonjourBrowserIntegration, FindsAListenerOfOurs)
{
    BonjourServerListener listener(echo, std::string("ours"), 0);
    BonjourBrowser browser;
    browser.startBrowsing();
    std::optional<BonjourBrowser::DiscoveredServer> found;
    // Copies the entry into found, so the checks below do not depend on the browser's list staying
    // as it was.
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& server : browser.discoveredServers().value())
            if (server.name == "ours")
                found = server;
        return found.has_value();
    }, std::chrono::seconds(20)));
    const auto server = *found;
    // Here both ends are our own code: what the listener writes into its TXT record must come back
    // from the browser as the same values.
    EXPECT_EQ(server.minProtocolVersion, currentProtocolVersion);
    EXPECT_EQ(server.maxProtocolVersion, currentProtocolVersion);
    EXPECT_EQ(server.deviceType, currentRelayHostDeviceType());
    EXPECT_EQ(server.endpoint.port, listener.port());
    browser.stopBrowsing();
}
