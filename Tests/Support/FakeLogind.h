#pragma once

// Header only: the support library does not link Qt's D-Bus module; the tests that use this do.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace vorlix::test {

// logind's stand-in on a private bus (SecretServiceHarness starts one): it owns the name
// "org.freedesktop.login1" and says when the machine goes to sleep and wakes, as the real one
// does with PrepareForSleep. One at a time per process.
class FakeLogind {
public:
    explicit FakeLogind(const QString& busAddress) : m_bus(QDBusConnection::connectToBus(busAddress, connectionName()))
    {
        m_ready = m_bus.isConnected() && m_bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~FakeLogind() { QDBusConnection::disconnectFromBus(connectionName()); }
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    bool isReady() const { return m_ready; }

    // PrepareForSleep(true) when going to sleep, PrepareForSleep(false) on waking.
    bool prepareForSleep(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << start;
        return m_bus.send(signal);
    }
    // A sleep and the wake after it.
    bool sleepAndWake() { return prepareForSleep(true) && prepareForSleep(false); }

private:
    static QString connectionName() { return QStringLiteral("fake-login1"); }

    QDBusConnection m_bus;
    bool m_ready = false;
};

} // namespace vorlix::test
