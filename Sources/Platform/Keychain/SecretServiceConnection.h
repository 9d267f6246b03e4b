#pragma once

#include "Platform/Keychain/KeychainStatus.h"
#include "Platform/Keychain/SecretServiceEncryption.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace vorlix {

class Logger;

// The keychain's own log category; never given a secret.
const Logger& keychainLogger();

// The freedesktop Secret Service's wire types and calls, as the keychain needs them. Every
// call blocks (without an event loop) for at most a bounded time; a failure comes back as a
// keychain status, already logged unless it is a plain "not found".
class SecretServiceConnection {
public:
    struct Secret {
        QDBusObjectPath session;
        QByteArray parameters;
        QByteArray value;
        QString contentType;
    };

    struct Matches {
        QList<QDBusObjectPath> unlocked;
        QList<QDBusObjectPath> locked;
    };

    // Connects to the session bus named by DBUS_SESSION_BUS_ADDRESS (reconnecting when that
    // bus went away). NotAvailable when there is none.
    static std::optional<SecretServiceConnection> open(KeychainStatus& status);

    KeychainStatus searchItems(const QMap<QString, QString>& attributes, Matches& matches);
    KeychainStatus getSecret(const QDBusObjectPath& item, QByteArray& value);
    KeychainStatus createItem(const QString& label, const QMap<QString, QString>& attributes, const QByteArray& value);
    KeychainStatus deleteItem(const QDBusObjectPath& item);

private:
    explicit SecretServiceConnection(QDBusConnection bus) : m_bus(std::move(bus)) { }

    KeychainStatus call(
        const QString& path, const QString& interface, const QString& method, const QVariantList& arguments, QVariantList& reply);
    // An encrypted transfer session: secrets cross the bus only as ciphertext, so a bus monitor
    // (which any process of the user may start) does not see them. A service that offers
    // only plain transfers is refused.
    struct Session {
        QDBusObjectPath path;
        SecretServiceEncryption encryption;
    };
    std::optional<Session> openSession(KeychainStatus& status);
    void closeSession(const QDBusObjectPath& session);

    QDBusConnection m_bus;
};

} // namespace vorlix

Q_DECLARE_METATYPE(vorlix::SecretServiceConnection::Secret)
