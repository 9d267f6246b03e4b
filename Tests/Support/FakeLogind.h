#pragma once

// Header only: the support library does not link Qt's D-Bus module; the tests that use this do.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QString>

#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vorlix::test {

// logind's stand-in on a private bus (SecretServiceHarness starts one): it owns the name
// "org.freedesktop.login1", says when the machine goes to sleep and wakes, as the real one
// does with PrepareForSleep, and hands out inhibitor locks with Inhibit: the caller gets one
// end of a pipe and holds the lock until every copy of it is closed, which this end sees.
// One at a time per process.
class FakeLogind {
public:
    explicit FakeLogind(const QString& busAddress) : m_bus(QDBusConnection::connectToBus(busAddress, connectionName()))
    {
        m_ready = m_bus.isConnected() && m_bus.registerService(QStringLiteral("org.freedesktop.login1"))
            && m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &m_manager);
    }
    ~FakeLogind()
    {
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        QDBusConnection::disconnectFromBus(connectionName());
    }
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

    struct Lock {
        std::string what;
        std::string why;
        std::string mode;
    };
    // Every Inhibit call, in order.
    std::vector<Lock> locks() const { return m_manager.locks(); }
    // The locks whose descriptors are still open somewhere.
    int heldLockCount() const { return m_manager.heldCount(); }

private:
    class Manager : public QDBusVirtualObject {
    public:
        ~Manager() override
        {
            for (int descriptor : m_ends)
                ::close(descriptor);
        }
        QString introspect(const QString&) const override
        {
            return QStringLiteral("<interface name=\"org.freedesktop.login1.Manager\"><method name=\"Inhibit\">"
                                  "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                                  "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                                  "<arg type=\"h\" direction=\"out\"/></method></interface>");
        }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
        {
            if (message.member() != QLatin1String("Inhibit") || message.arguments().size() != 4)
                return false;
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return false;
            const auto arguments = message.arguments();
            {
                std::lock_guard lock(m_mutex);
                m_locks.push_back({ arguments[0].toString().toStdString(), arguments[2].toString().toStdString(),
                    arguments[3].toString().toStdString() });
                m_ends.push_back(ends[0]);
            }
            // The message takes its own copy of the caller's end.
            connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
            ::close(ends[1]);
            return true;
        }
        std::vector<Lock> locks() const
        {
            std::lock_guard lock(m_mutex);
            return m_locks;
        }
        int heldCount() const
        {
            std::lock_guard lock(m_mutex);
            int held = 0;
            for (int descriptor : m_ends) {
                pollfd watched { descriptor, POLLIN, 0 };
                if (::poll(&watched, 1, 0) == 0)
                    ++held;
            }
            return held;
        }

    private:
        mutable std::mutex m_mutex;
        std::vector<Lock> m_locks;
        std::vector<int> m_ends;
    };

    static QString connectionName() { return QStringLiteral("fake-login1"); }

    QDBusConnection m_bus;
    Manager m_manager;
    bool m_ready = false;
};

} // namespace vorlix::test
