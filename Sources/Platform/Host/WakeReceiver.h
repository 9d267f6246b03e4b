#pragma once

#include "Platform/Host/WakeNotifications.h"

#include <QDBusConnection>
#include <QObject>

#include <atomic>
#include <map>
#include <string>

namespace vorlix {

// Receives logind's PrepareForSleep on a bus and hands each wake to the streams taken from it.
class WakeReceiver : public QObject {
    Q_OBJECT
public:
    explicit WakeReceiver(const std::string& busAddress)
        : m_connection(busAddress.empty() ? QDBusConnection::systemBus() : QDBusConnection::connectToBus(QString::fromStdString(busAddress), uniqueName()))
        , m_privateConnection(!busAddress.empty())
    {
        if (m_connection.isConnected())
            m_listening = m_connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    }

    ~WakeReceiver() override
    {
        if (m_listening)
            m_connection.disconnect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        for (auto& [id, continuation] : m_continuations)
            continuation.finish();
        if (m_privateConnection)
            QDBusConnection::disconnectFromBus(m_connection.name());
    }

    AsyncStream<WakeNotifications::Wake> wakes()
    {
        auto [stream, continuation] = AsyncStream<WakeNotifications::Wake>::makeStream();
        m_continuations.emplace(m_nextID++, continuation);
        return std::move(stream);
    }

    bool listening() const { return m_listening; }

public Q_SLOTS:
    void prepareForSleep(bool start)
    {
        // true is said before sleeping, false after waking.
        if (start)
            return;
        for (auto it = m_continuations.begin(); it != m_continuations.end();) {
            if (it->second.yield(WakeNotifications::Wake {}) == AsyncStream<WakeNotifications::Wake>::YieldResult::Terminated)
                it = m_continuations.erase(it);
            else
                ++it;
        }
    }

private:
    static QString uniqueName()
    {
        static std::atomic<int> counter { 0 };
        return QStringLiteral("vorlix-wake-%1").arg(++counter);
    }

    QDBusConnection m_connection;
    bool m_privateConnection;
    bool m_listening = false;
    std::map<int, AsyncStream<WakeNotifications::Wake>::Continuation> m_continuations;
    int m_nextID = 0;
};

} // namespace vorlix
