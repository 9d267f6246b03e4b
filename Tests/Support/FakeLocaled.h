#pragma once

// Header only: the support library does not link Qt's D-Bus module; the tests that use this do.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>

namespace vorlix::test {

// systemd-localed's stand-in on a private bus (SecretServiceHarness starts one): it owns
// "org.freedesktop.locale1" and answers the X11Layout property as the real one keeps it, a
// comma-separated list of layouts. One at a time per process.
class FakeLocaled {
public:
    FakeLocaled(const QString& busAddress, QString layouts)
        : m_bus(QDBusConnection::connectToBus(busAddress, connectionName())), m_object(std::move(layouts))
    {
        m_ready = m_bus.isConnected() && m_bus.registerService(QStringLiteral("org.freedesktop.locale1"))
            && m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/locale1"), &m_object);
    }
    ~FakeLocaled()
    {
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/locale1"));
        QDBusConnection::disconnectFromBus(connectionName());
    }
    FakeLocaled(const FakeLocaled&) = delete;
    FakeLocaled& operator=(const FakeLocaled&) = delete;

    bool isReady() const { return m_ready; }
    int questions() const { return m_object.questions; }

private:
    class Locale : public QDBusVirtualObject {
    public:
        explicit Locale(QString layouts) : m_layouts(std::move(layouts)) { }
        QString introspect(const QString&) const override
        {
            return QStringLiteral("<interface name=\"org.freedesktop.locale1\"><property name=\"X11Layout\" type=\"s\" access=\"read\"/></interface>");
        }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
        {
            if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") || message.member() != QLatin1String("Get")
                || message.arguments().size() != 2 || message.arguments()[1].toString() != QLatin1String("X11Layout"))
                return false;
            ++questions;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_layouts))));
            return true;
        }
        int questions = 0;

    private:
        QString m_layouts;
    };

    static QString connectionName() { return QStringLiteral("fake-locale1"); }

    QDBusConnection m_bus;
    Locale m_object;
    bool m_ready = false;
};

} // namespace vorlix::test
