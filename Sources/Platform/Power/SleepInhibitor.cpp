#include "Platform/Power/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace vorlix {

namespace {

QDBusConnection busFor(const QString& address, const QString& name)
{
    if (address.isEmpty())
        return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(address, name);
}

} // namespace

SleepInhibitor::Activity::~Activity()
{
    end();
}

void SleepInhibitor::Activity::end()
{
    m_ended = true;
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

void SleepInhibitor::Activity::adopt(int descriptor)
{
    if (m_ended) {
        ::close(descriptor);
        return;
    }
    m_descriptor = descriptor;
}

SleepInhibitor::SleepInhibitor(QString busAddress) : m_busAddress(std::move(busAddress)), m_logger("app.vorlix.vorlix", "SleepInhibitor")
{
    static std::atomic<int> next { 0 };
    m_connectionName = QStringLiteral("vorlix-sleep-inhibitor-%1").arg(next++);
}

SleepInhibitor::~SleepInhibitor()
{
    if (!m_busAddress.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

std::shared_ptr<SleepInhibitor::Activity> SleepInhibitor::beginActivity(const std::string& reason)
{
    std::shared_ptr<Activity> activity(new Activity());
    QDBusConnection bus = busFor(m_busAddress, m_connectionName);
    if (!bus.isConnected()) {
        m_logger.error("No system bus: the machine may sleep while the activity runs");
        return activity;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Vorlix") << QString::fromStdString(reason) << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), m_pendingCalls.get());
    std::weak_ptr<Activity> weak = activity;
    const Logger logger = m_logger;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [weak, logger](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError()) {
            logger.error("logind refused the idle inhibitor: {}", reply.error().message().toStdString());
            return;
        }
        // The reply's own copy closes with it; ours lives as long as the activity.
        const int descriptor = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) {
            logger.error("Cannot keep logind's idle inhibitor");
            return;
        }
        if (auto held = weak.lock())
            held->adopt(descriptor);
        else
            ::close(descriptor);
    });
    return activity;
}

} // namespace vorlix
