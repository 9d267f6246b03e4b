#include "Platform/Host/HostName.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSysInfo>

namespace vorlix {

namespace {
constexpr int hostnamedTimeoutMilliseconds = 2000;

std::optional<std::string> prettyHostName()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    const QDBusMessage reply = bus.call(call, QDBus::Block, hostnamedTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QString name = reply.arguments().constFirst().value<QDBusVariant>().variant().toString().trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name.toStdString();
}
} // namespace

std::optional<std::string> localizedHostName()
{
    if (auto pretty = prettyHostName())
        return pretty;
    const QString host = QSysInfo::machineHostName().trimmed();
    if (host.isEmpty())
        return std::nullopt;
    return host.toStdString();
}

} // namespace vorlix
