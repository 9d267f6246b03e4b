#pragma once

#include <QTcpServer>

#include <cstddef>
#include <string>
#include <vector>

namespace vorlix::test {

// Answers the first `answered` requests it gets (200, "{}") and keeps their connections open;
// every request after them is read whole and met with a hang-up: a service, or a proxy in front
// of it, whose connection drops after the request went out, on a fresh connection or on one
// kept from before. A client that sends a request again when that happens shows up here as a
// request line too many.
class HangUpServer {
public:
    explicit HangUpServer(std::size_t answered = 1);

    quint16 port() const { return m_server.serverPort(); }
    // The request line of every request that arrived whole, on any connection.
    const std::vector<std::string>& requestLines() const { return m_requestLines; }

private:
    void accept();

    QTcpServer m_server;
    std::size_t m_answered;
    std::vector<std::string> m_requestLines;
};

} // namespace vorlix::test
