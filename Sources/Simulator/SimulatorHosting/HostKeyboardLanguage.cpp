#include "Simulator/SimulatorHosting/HostKeyboardLanguage.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>

namespace vorlix {

namespace {

// A bounded ask: localed answers at once or not at all.
constexpr int localedTimeoutMilliseconds = 2000;

QDBusConnection localedConnection()
{
    if (const auto address = HostKeyboardLanguage::LocaledBus::current())
        return QDBusConnection::connectToBus(*address, QStringLiteral("vorlix-localed"));
    return QDBusConnection::systemBus();
}

} // namespace

std::optional<std::string> HostKeyboardLanguage::inputSourceLanguage(const Languages& languages)
{
    if (!languages)
        return std::nullopt;
    for (const std::string& language : *languages)
        if (!language.empty())
            return language;
    return std::nullopt;
}

HostKeyboardLanguage::Languages HostKeyboardLanguage::inputMethodLanguages()
{
    if (const auto fake = InputMethod::current())
        return (*fake)();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const QLocale locale = QGuiApplication::inputMethod()->locale();
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return std::nullopt;
    return std::vector<std::string> { QLocale::languageToCode(locale.language()).toStdString() };
}

HostKeyboardLanguage::Languages HostKeyboardLanguage::localedLayouts()
{
    const QDBusConnection bus = localedConnection();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.locale1"), QStringLiteral("/org/freedesktop/locale1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.locale1") << QStringLiteral("X11Layout");
    const QDBusMessage answer = bus.call(ask, QDBus::Block, localedTimeoutMilliseconds);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = answer.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    std::vector<std::string> layouts;
    for (const QString& layout : value.toString().split(u','))
        layouts.push_back(layout.trimmed().toStdString());
    return layouts;
}

std::optional<std::string> HostKeyboardLanguage::current()
{
    if (auto language = inputSourceLanguage(inputMethodLanguages()))
        return language;
    return inputSourceLanguage(localedLayouts());
}

} // namespace vorlix
