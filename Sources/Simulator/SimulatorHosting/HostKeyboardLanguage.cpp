#include "Simulator/SimulatorHosting/HostKeyboardLanguage.h"

#include "Base/Async/AsyncStream.h"
#include "Base/Core/UUID.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>

namespace vorlix {

namespace {

// A bounded ask: localed answers at once or not at all.
constexpr int localedTimeoutMilliseconds = 2000;

HostKeyboardLanguage::Languages layoutsOf(const QDBusMessage& answer)
{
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

Task<HostKeyboardLanguage::Languages> HostKeyboardLanguage::localedLayouts(std::stop_token stop)
{
    const auto address = LocaledBus::current();
    // A private bus gets a connection of its own for the one question, closed after it.
    const QString name = QStringLiteral("vorlix-localed-") + QString::fromStdString(UUID::random().uuidString());
    QDBusConnection bus = address ? QDBusConnection::connectToBus(*address, name) : QDBusConnection::systemBus();
    struct Close {
        ~Close()
        {
            if (owned)
                QDBusConnection::disconnectFromBus(name);
        }
        bool owned;
        QString name;
    } close { address.has_value(), name };
    if (!bus.isConnected())
        co_return std::nullopt;
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.locale1"), QStringLiteral("/org/freedesktop/locale1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.locale1") << QStringLiteral("X11Layout");
    auto [answers, continuation] = AsyncStream<Languages>::makeStream();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, localedTimeoutMilliseconds));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [continuation = continuation](QDBusPendingCallWatcher* finished) {
            continuation.yield(layoutsOf(finished->reply()));
            continuation.finish();
            finished->deleteLater();
        });
    const auto answer = co_await answers.next(stop);
    co_return answer ? *answer : std::nullopt;
}

Task<std::optional<std::string>> HostKeyboardLanguage::current(std::stop_token stop)
{
    if (auto language = inputSourceLanguage(inputMethodLanguages()))
        co_return language;
    co_return inputSourceLanguage(co_await localedLayouts(std::move(stop)));
}

} // namespace vorlix
