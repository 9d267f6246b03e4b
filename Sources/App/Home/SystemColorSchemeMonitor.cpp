#include "App/Home/SystemColorSchemeMonitor.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

namespace vorlix {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal wraps its values in one variant or two, by version.
std::optional<std::uint32_t> unwrappedNumber(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const auto number = value.toUInt(&ok);
    return ok ? std::optional(static_cast<std::uint32_t>(number)) : std::nullopt;
}

QString nextConnectionName()
{
    static int count = 0;
    return QStringLiteral("vorlix-appearance-%1").arg(++count);
}

} // namespace

SystemColorSchemeMonitor& SystemColorSchemeMonitor::shared()
{
    // Goes with the application object, which outlives every view that reads it.
    static QPointer<SystemColorSchemeMonitor> monitor;
    if (!monitor) {
        monitor = new SystemColorSchemeMonitor(SessionBus {});
        monitor->setParent(QCoreApplication::instance());
    }
    return *monitor;
}

SystemColorSchemeMonitor::SystemColorSchemeMonitor(SessionBus) : m_bus(QDBusConnection::sessionBus())
{
    start();
}

SystemColorSchemeMonitor::SystemColorSchemeMonitor(const QString& busAddress, QObject* parent)
    : QObject(parent)
    , m_bus(busAddress.isEmpty() ? QDBusConnection(QString()) : QDBusConnection::connectToBus(busAddress, nextConnectionName()))
    , m_connectionName(busAddress.isEmpty() ? QString() : m_bus.name())
{
    start();
}

SystemColorSchemeMonitor::~SystemColorSchemeMonitor()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void SystemColorSchemeMonitor::start()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    // Matched by path and interface, not by the portal's name: a sender watched by name is
    // looked up first, and switches made meanwhile would be lost. Asked for before the first
    // read, so that no switch falls between the two.
    // The slot's argument type must be known by name before the first match is made.
    qRegisterMetaType<QDBusVariant>();
    if (m_bus.isConnected()
        && !m_bus.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
            SLOT(portalSettingChanged(QString, QString, QDBusVariant))))
        qWarning("The desktop's colour scheme switches cannot be followed: %s", qPrintable(m_bus.lastError().message()));
    update();
}

std::optional<SystemColorSchemeMonitor::Scheme> SystemColorSchemeMonitor::schemeOfPortalValue(std::uint32_t value)
{
    switch (value) {
    case 1:
        return Scheme::dark;
    case 2:
        return Scheme::light;
    default:
        return std::nullopt;
    }
}

void SystemColorSchemeMonitor::update()
{
    apply();
    readPortal();
}

void SystemColorSchemeMonitor::readPortal()
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    // Never waited for: the portal may be slow, or be this very process in a test.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // No portal, or one without the setting: the palette decides.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const auto number = unwrappedNumber(reply.arguments().first());
        m_portalScheme = number ? schemeOfPortalValue(*number) : std::nullopt;
        apply();
    });
}

void SystemColorSchemeMonitor::portalSettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value)
{
    if (settingNamespace != appearanceNamespace || key != colorSchemeKey)
        return;
    const auto number = unwrappedNumber(QVariant::fromValue(value));
    m_portalScheme = number ? schemeOfPortalValue(*number) : std::nullopt;
    apply();
}

bool SystemColorSchemeMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        apply();
    return QObject::eventFilter(watched, event);
}

void SystemColorSchemeMonitor::apply()
{
    if (m_portalScheme) {
        m_scheme.set(*m_portalScheme);
        return;
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    m_scheme.set(QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Scheme::dark : Scheme::light);
}

} // namespace vorlix
