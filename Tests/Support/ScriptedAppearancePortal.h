#pragma once

// Header only: the support library does not link Qt's D-Bus module; the tests that use this do.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>

#include <atomic>
#include <cstdint>

namespace vorlix::test {

// The desktop portal's settings interface on a private bus (SecretServiceHarness starts one),
// scripted by the test: it owns "org.freedesktop.portal.Desktop" and answers Read of
// "org.freedesktop.appearance" "color-scheme" with the scheme it holds (0 no preference, 1
// dark, 2 light), wrapped twice in variants as the real portal does; setColorScheme() also
// sends SettingChanged, as the portal does when the user switches. Other keys are unknown.
class ScriptedAppearancePortal {
public:
    static constexpr std::uint32_t noPreference = 0, dark = 1, light = 2;

    ScriptedAppearancePortal(const QString& busAddress, std::uint32_t scheme)
        : m_bus(QDBusConnection::connectToBus(busAddress, connectionName()))
    {
        m_settings.scheme = scheme;
        m_ready = m_bus.isConnected() && m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))
            && m_bus.registerVirtualObject(path(), &m_settings);
    }
    ~ScriptedAppearancePortal()
    {
        m_bus.unregisterObject(path());
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(connectionName());
    }
    ScriptedAppearancePortal(const ScriptedAppearancePortal&) = delete;
    ScriptedAppearancePortal& operator=(const ScriptedAppearancePortal&) = delete;

    bool isReady() const { return m_ready; }
    int readCount() const { return m_settings.reads; }

    bool setColorScheme(std::uint32_t scheme)
    {
        m_settings.scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(path(), interface(), QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        return m_bus.send(signal);
    }

private:
    static QString path() { return QStringLiteral("/org/freedesktop/portal/desktop"); }
    static QString interface() { return QStringLiteral("org.freedesktop.portal.Settings"); }
    static QString connectionName() { return QStringLiteral("scripted-portal"); }

    class Settings : public QDBusVirtualObject {
    public:
        std::atomic<std::uint32_t> scheme { 0 };
        std::atomic<int> reads { 0 };

        QString introspect(const QString&) const override
        {
            return QStringLiteral("<interface name=\"org.freedesktop.portal.Settings\"><method name=\"Read\">"
                                  "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                                  "<arg type=\"v\" direction=\"out\"/></method><signal name=\"SettingChanged\">"
                                  "<arg type=\"s\"/><arg type=\"s\"/><arg type=\"v\"/></signal></interface>");
        }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
        {
            if (message.member() != QLatin1String("Read") || message.arguments().size() != 2)
                return false;
            ++reads;
            const auto arguments = message.arguments();
            if (arguments[0].toString() != QLatin1String("org.freedesktop.appearance") || arguments[1].toString() != QLatin1String("color-scheme")) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found")));
                return true;
            }
            const std::uint32_t value = scheme;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)))))));
            return true;
        }
    };

    QDBusConnection m_bus;
    Settings m_settings;
    bool m_ready = false;
};

} // namespace vorlix::test
