#include "Net/LocalService/LocalServiceLease.h"

#include "Base/Async/Event.h"
#include "Base/Async/PostTo.h"
#include "Base/Async/Race.h"
#include "Base/Core/Crypto.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/ProvenService.h"
#include "Net/HTTP/LoopbackHost.h"
#include "Net/HTTP/TransportError.h"
#include "Net/LocalService/LocalServiceRuntime.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <vector>

namespace vorlix {

namespace {

// The lease's answer is a status line and a few headers.
constexpr qsizetype largestHead = 8 * 1024;
// A service that is there answers its lease within milliseconds.
constexpr std::chrono::seconds answerLimit { 5 };
constexpr std::chrono::milliseconds firstPause { 250 };
constexpr std::chrono::milliseconds longestPause { 2000 };

LocalServiceLease* g_lease = nullptr;

const Logger& leaseLogger()
{
    static const Logger logger("app.vorlix.vorlix", "LocalServiceLease");
    return logger;
}

// The proof header's value in a response head, when the head is a 200 answer that has one.
std::optional<std::string> provenBy(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty() || !(lines.front().startsWith("HTTP/1.1 200 ") || lines.front().startsWith("HTTP/1.0 200 ")))
        return std::nullopt;
    const QByteArray name = QByteArray(LocalServiceRuntime::proofHeader).toLower() + ':';
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith(name))
            return line.mid(name.size()).trimmed().toStdString();
    }
    return std::nullopt;
}

// The gate the programs' callers ask (ProvenService): the URL once the service it names has
// proved itself, at the port it listens on now.
Task<std::string> provenAddress(std::string url, std::stop_token stop)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!LocalServiceLease::covering(parsed))
        co_return url;
    try {
        co_await LocalServiceLease::untilProven(parsed, std::move(stop));
    } catch (const TransportError& error) {
        throw ProvenService::NotProven(error.detail());
    }
    co_return LocalServiceLease::resolved(parsed).toString(QUrl::FullyEncoded).toStdString();
}

std::optional<std::string> provenAddressNow(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const LocalServiceLease* lease = LocalServiceLease::covering(parsed);
    if (!lease)
        return url;
    if (!lease->isProven())
        return std::nullopt;
    return LocalServiceLease::resolved(parsed).toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

class LocalServiceLease::Holder : public QObject {
public:
    Holder(quint16 port, Clock& clock) : m_port(port), m_currentPort(port), m_clock(clock) { }

    // One attempt: whoever answers at the port this user's runtime file names must know the
    // secret it names. The file is this user's own and no one else's to write, so the port it
    // names is where this user's service listens now, the one the app started with or another
    // that a later start of the app started.
    void attempt()
    {
        m_alarm.reset();
        dropSocket();
        const auto record = LocalServiceRuntime::read();
        if (!record || record->port == 0) {
            fail("this user's runtime file names no local service");
            return;
        }
        m_tried = record->port;
        m_secret = record->secret;
        m_challenge = randomHex(32);
        m_head.clear();
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, [this] {
            m_socket->write(QByteArray("GET ") + LocalServiceRuntime::leasePath + "?challenge=" + QByteArray::fromStdString(m_challenge)
                + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_tried) + "\r\n" + LocalServiceRuntime::leaseHeader
                + ": 1\r\n\r\n");
        });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { callGuarded("the local service's lease", [&] { read(); }); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { fail("the connection ended"); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { fail(m_socket->errorString().toStdString()); });
        m_alarm = m_clock.scheduleAlarm(m_clock.continuousNow() + answerLimit, [this] {
            postTo(this, [this] {
                if (!m_proven)
                    fail("no answer came");
            });
        });
        m_socket->connectToHost(QHostAddress::LocalHost, m_tried);
    }

    void read()
    {
        if (m_proven) {
            // The body carries nothing; only its end matters.
            m_socket->readAll();
            return;
        }
        m_head += m_socket->read(largestHead + 4 - m_head.size());
        const auto end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_head.size() > largestHead)
                fail("the answer is not the service's");
            return;
        }
        const auto proof = provenBy(m_head.left(end));
        if (!proof || !sameSecret(*proof, LocalServiceRuntime::proof(m_secret, m_challenge))) {
            fail("whoever answers at the port does not know the runtime file's secret");
            return;
        }
        m_alarm.reset();
        m_proven = true;
        ++m_proofs;
        m_pause = firstPause;
        if (m_tried != m_currentPort)
            leaseLogger().info("The local service now listens at port {}, no longer at port {}", m_tried, m_currentPort);
        m_currentPort = m_tried;
        leaseLogger().info("The local service at port {} proved itself", m_currentPort);
        m_proof.set();
        auto waiting = std::move(m_waiting);
        for (auto& [context, then] : waiting) {
            if (context)
                callGuarded("a wait for the local service", then);
        }
        // What came after the head is body.
        m_socket->readAll();
    }

    void fail(const std::string& why)
    {
        const bool wasProven = std::exchange(m_proven, false);
        dropSocket();
        if (wasProven) {
            m_proof = Event();
            leaseLogger().error("Lost the local service at port {} ({}); nothing goes there until a service of this user's proves itself",
                m_currentPort, why);
        } else if (!m_toldOfFailure) {
            leaseLogger().error("The local service at port {} has not proved itself ({}); trying again", m_tried ? m_tried : m_port, why);
        }
        m_toldOfFailure = !wasProven;
        m_alarm = m_clock.scheduleAlarm(m_clock.continuousNow() + m_pause, [this] { postTo(this, [this] { attempt(); }); });
        m_pause = std::min(m_pause * 2, longestPause);
        if (wasProven) {
            // The programs started with its address end first, at once: they may be retrying
            // against the port already.
            ProvenService::lost();
            // Copied: a watcher may add or drop watchers as it is told.
            auto watchers = m_lossWatchers;
            for (auto& [context, then] : watchers) {
                if (context)
                    callGuarded("a watch of the local service", then);
            }
        }
    }

    void dropSocket()
    {
        if (!m_socket)
            return;
        QTcpSocket* socket = std::exchange(m_socket, nullptr);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    quint16 m_port;
    quint16 m_currentPort;
    // The port the attempt under way tries.
    quint16 m_tried = 0;
    Clock& m_clock;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_head;
    std::string m_challenge;
    std::string m_secret;
    bool m_proven = false;
    bool m_toldOfFailure = false;
    int m_proofs = 0;
    // Set while a proof holds; a fresh one after each loss, which waiters then wait on.
    Event m_proof;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_lossWatchers;
    std::unique_ptr<Clock::Alarm> m_alarm;
    std::chrono::milliseconds m_pause = firstPause;
};

LocalServiceLease::LocalServiceLease(quint16 port, Clock& clock) : m_holder(std::make_unique<Holder>(port, clock))
{
    g_lease = this;
    ProvenService::install({ &provenAddress, &provenAddressNow });
    m_holder->attempt();
}

LocalServiceLease::~LocalServiceLease()
{
    if (g_lease == this) {
        g_lease = nullptr;
        ProvenService::uninstall();
    }
    m_holder->m_alarm.reset();
    m_holder->dropSocket();
}

quint16 LocalServiceLease::port() const
{
    return m_holder->m_port;
}

quint16 LocalServiceLease::currentPort() const
{
    return m_holder->m_currentPort;
}

bool LocalServiceLease::isProven() const
{
    return m_holder->m_proven;
}

int LocalServiceLease::proofCount() const
{
    return m_holder->m_proofs;
}

LocalServiceLease* LocalServiceLease::covering(const QUrl& url)
{
    if (!g_lease || !isLoopbackHost(url.host()) || (url.port() != g_lease->port() && url.port() != g_lease->currentPort()))
        return nullptr;
    return g_lease;
}

QUrl LocalServiceLease::resolved(QUrl url)
{
    if (LocalServiceLease* lease = covering(url))
        url.setPort(lease->currentPort());
    return url;
}

LocalServiceLease* LocalServiceLease::current()
{
    return g_lease;
}

Task<> LocalServiceLease::untilProven(QUrl url, std::stop_token stop)
{
    LocalServiceLease* lease = covering(url);
    if (!lease || lease->isProven())
        co_return;
    const Event proof = lease->m_holder->m_proof;
    const quint16 port = lease->currentPort();
    // Named, not a temporary of the await: g++ 12 destroys a coroutine argument's temporary
    // twice, which let go of the event's state while the lease still held it.
    auto waitForProof = [proof](std::stop_token inner) { return proof.wait(inner); };
    try {
        co_await withTimeout(proofWait, std::move(waitForProof), stop);
    } catch (const TimeoutError&) {
        throw TransportError(TransportError::Case::cannotConnectToHost,
            "the local service at port " + std::to_string(port)
                + " has not proved itself, so nothing is sent to whatever listens there; start Vorlix again");
    }
}

void LocalServiceLease::whenProven(QObject* context, std::function<void()> then)
{
    if (m_holder->m_proven) {
        then();
        return;
    }
    m_holder->m_waiting.emplace_back(context, std::move(then));
}

void LocalServiceLease::whenLost(QObject* context, std::function<void()> then)
{
    auto& watchers = m_holder->m_lossWatchers;
    std::erase_if(watchers, [](const auto& watcher) { return !watcher.first; });
    watchers.emplace_back(context, std::move(then));
}

} // namespace vorlix
