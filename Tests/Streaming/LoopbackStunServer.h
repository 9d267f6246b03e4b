#pragma once

#include <QProcess>
#include <QStandardPaths>

#include <string>

#include <unistd.h>

namespace vorlix::test {

// A STUN server on loopback (coturn), so that the viewer, which never sends host candidates,
// still has server-reflexive ones to send.
class LoopbackStunServer {
public:
    LoopbackStunServer() : m_port(20000 + int(getpid() % 20000))
    {
        const QString program = QStandardPaths::findExecutable("turnserver");
        if (program.isEmpty())
            return;
        m_process.start(program,
            { "-n", "--listening-ip=127.0.0.1", QString("--listening-port=%1").arg(m_port), "--stun-only", "--no-cli", "--no-tls",
                "--no-dtls", "--log-file=stdout" });
        m_process.waitForStarted();
    }
    ~LoopbackStunServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    LoopbackStunServer(const LoopbackStunServer&) = delete;
    LoopbackStunServer& operator=(const LoopbackStunServer&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    std::string url() const { return "stun:127.0.0.1:" + std::to_string(m_port); }

private:
    int m_port;
    QProcess m_process;
};

} // namespace vorlix::test
