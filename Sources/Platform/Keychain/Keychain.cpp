#include "Platform/Keychain/Keychain.h"

#include "Base/Logging/Logger.h"
#include "Platform/Keychain/SecretServiceConnection.h"

namespace vorlix {

namespace {

// Marks our items apart from other programs' items that happen to use the same attribute names.
const QString kSchema = QStringLiteral("app.vorlix.GenericPassword");

std::optional<KeychainStatus> injectedFault(Keychain::Operation operation)
{
    auto injector = Keychain::ScopedFaultInjection::current();
    return injector && *injector ? (*injector)(operation) : std::nullopt;
}

// The connection for one call, or nothing with the call's result in `status` (an injected
// fault, or why the Secret Service cannot be reached).
std::optional<SecretServiceConnection> beginCall(Keychain::Operation operation, KeychainStatus& status)
{
    if (const auto fault = injectedFault(operation)) {
        status = *fault;
        return std::nullopt;
    }
    return SecretServiceConnection::open(status);
}

QMap<QString, QString> itemAttributes(std::string_view service, std::string_view account)
{
    return {
        { QStringLiteral("xdg:schema"), kSchema },
        { QStringLiteral("service"), QString::fromUtf8(service.data(), static_cast<qsizetype>(service.size())) },
        { QStringLiteral("account"), QString::fromUtf8(account.data(), static_cast<qsizetype>(account.size())) },
    };
}

// Finds the item: Success with at least one unlocked match, ItemNotFound, or
// InteractionNotAllowed when only locked matches exist (they cannot be used without a prompt).
KeychainStatus findItems(
    SecretServiceConnection& connection, std::string_view service, std::string_view account, SecretServiceConnection::Matches& matches)
{
    const KeychainStatus status = connection.searchItems(itemAttributes(service, account), matches);
    if (status != KeychainStatus::Success)
        return status;
    if (!matches.unlocked.isEmpty())
        return KeychainStatus::Success;
    if (!matches.locked.isEmpty()) {
        keychainLogger().error("Keychain item for account \"{}\" is locked", account);
        return KeychainStatus::InteractionNotAllowed;
    }
    return KeychainStatus::ItemNotFound;
}

} // namespace

KeychainStatus Keychain::exists(std::string_view service, std::string_view account)
{
    KeychainStatus status = KeychainStatus::Success;
    auto connection = beginCall(Operation::Exists, status);
    if (!connection)
        return status;
    SecretServiceConnection::Matches matches;
    return findItems(*connection, service, account, matches);
}

Keychain::ReadResult Keychain::read(std::string_view service, std::string_view account)
{
    KeychainStatus status = KeychainStatus::Success;
    auto connection = beginCall(Operation::Read, status);
    if (!connection)
        return { status, std::nullopt };
    SecretServiceConnection::Matches matches;
    status = findItems(*connection, service, account, matches);
    if (status != KeychainStatus::Success)
        return { status, std::nullopt };
    QByteArray value;
    status = connection->getSecret(matches.unlocked.front(), value);
    if (status != KeychainStatus::Success)
        return { status, std::nullopt };
    return { KeychainStatus::Success, Data(value.begin(), value.end()) };
}

KeychainStatus Keychain::store(std::string_view service, std::string_view account, const Data& secret)
{
    KeychainStatus status = KeychainStatus::Success;
    auto connection = beginCall(Operation::Store, status);
    if (!connection)
        return status;
    const QString label = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(service.data(), static_cast<qsizetype>(service.size())),
        QString::fromUtf8(account.data(), static_cast<qsizetype>(account.size())));
    const QByteArray value(reinterpret_cast<const char*>(secret.data()), static_cast<qsizetype>(secret.size()));
    return connection->createItem(label, itemAttributes(service, account), value);
}

KeychainStatus Keychain::remove(std::string_view service, std::string_view account)
{
    KeychainStatus status = KeychainStatus::Success;
    auto connection = beginCall(Operation::Remove, status);
    if (!connection)
        return status;
    SecretServiceConnection::Matches matches;
    status = connection->searchItems(itemAttributes(service, account), matches);
    if (status != KeychainStatus::Success)
        return status;
    if (!matches.locked.isEmpty()) {
        // Removing only the unlocked copies would report success while a copy stays behind.
        keychainLogger().error("Keychain item for account \"{}\" is locked; nothing was removed", account);
        return KeychainStatus::InteractionNotAllowed;
    }
    if (matches.unlocked.isEmpty())
        return KeychainStatus::ItemNotFound;
    for (const QDBusObjectPath& item : matches.unlocked) {
        status = connection->deleteItem(item);
        if (status != KeychainStatus::Success && status != KeychainStatus::ItemNotFound)
            return status;
    }
    return KeychainStatus::Success;
}

} // namespace vorlix
