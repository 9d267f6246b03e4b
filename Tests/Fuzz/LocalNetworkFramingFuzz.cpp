// The local-network framing as a peer on the network sends it: the input is the byte stream a
// client writes to a real loopback connection before it hangs up. Each frame is a 4-byte
// big-endian length and that many bytes; the transport must yield whole frames only, each as
// sent, in order, and may stop early (a frame over its limit closes the connection), but never
// yield a frame that was not sent or hold on to the connection after the peer left.
#include "Net/LocalNetwork/BonjourTransport.h"
#include "Fuzz/FuzzSupport.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdlib>
#include <memory>

using namespace vorlix;

namespace {

QTcpServer& server()
{
    static QTcpServer* listening = [] {
        fuzz::ensureApplication();
        auto* made = new QTcpServer;
        if (!made->listen(QHostAddress::LocalHost, 0))
            std::abort();
        return made;
    }();
    return *listening;
}

// The frames a correct reader finds in the stream, up to the first one cut off by the end.
std::vector<Data> framesIn(const std::uint8_t* data, std::size_t size)
{
    std::vector<Data> frames;
    std::size_t at = 0;
    while (size - at >= 4) {
        const std::size_t length = (std::size_t(data[at]) << 24) | (std::size_t(data[at + 1]) << 16)
            | (std::size_t(data[at + 2]) << 8) | std::size_t(data[at + 3]);
        if (length > size - at - 4)
            break;
        frames.emplace_back(data + at + 4, data + at + 4 + length);
        at += 4 + length;
    }
    return frames;
}

Task<std::vector<Data>> readAll(std::shared_ptr<BonjourTransport> transport)
{
    std::vector<Data> messages;
    while (auto message = co_await transport->messages().next())
        messages.push_back(std::move(*message));
    co_return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QTcpServer& listener = server();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    if (!client.waitForConnected(5000) || !listener.waitForNewConnection(5000))
        std::abort();
    auto transport = std::make_shared<BonjourTransport>(std::unique_ptr<QTcpSocket>(listener.nextPendingConnection()));
    client.write(reinterpret_cast<const char*>(data), qint64(size));
    client.disconnectFromHost();
    if (client.state() != QAbstractSocket::UnconnectedState)
        client.waitForDisconnected(5000);

    const auto received = fuzz::run([&] { return readAll(transport); });
    const auto sent = framesIn(data, size);
    if (received.size() > sent.size() || !std::equal(received.begin(), received.end(), sent.begin()))
        std::abort();
    fuzz::run([&] { return transport->close(); });
    return 0;
}
