/*
 * Speaks the freedesktop Secret Service protocol over blocking Qt D-Bus calls and turns each
 * outcome into a KeychainStatus. A connection comes from open, which registers the wire types and
 * dials the bus; searchItems then yields the item paths that getSecret and deleteItem take. They
 * all go through call, which applies the timeout, maps D-Bus error names and logs failures.
 * Reading and storing each open a transfer session of their own, use its key for one secret and
 * close it again. When the service answers with a prompt, the prompt is left unstarted and the
 * operation reports a failure.
 */
#include "Platform/Keychain/SecretServiceConnection.h"

#include "Base/Logging/Logger.h"

#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

#include <mutex>

namespace vorlix {

namespace {

const QString kServiceName = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
// Limits one round trip, not a whole operation: createItem makes four calls (ReadAlias,
// OpenSession, CreateItem, Close), so a service that answers each one just in time can hold it for
// nearly 40 seconds.
constexpr int kCallTimeoutMilliseconds = 10'000;

// Qt can marshal Secret and these containers only once they are registered. open runs this before
// it builds a connection, so it precedes every call, and call_once lets several threads open at
// the same time.
void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<SecretServiceConnection::Secret>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    });
}

KeychainStatus statusForError(const QString& name)
{
    // Either nobody owns the service's name on the bus or the link to the bus is gone: both mean
    // there is no keychain to ask.
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return KeychainStatus::NotAvailable;
    if (name == QLatin1String("org.freedesktop.Secret.Error.IsLocked"))
        return KeychainStatus::InteractionNotAllowed;
    // An item can vanish between the search and the call that uses its path; that then reads as
    // not found, just as if the search had missed it.
    if (name == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject"))
        return KeychainStatus::ItemNotFound;
    // Timeouts end up here, and so does the error of a service that does not support the session's
    // algorithm.
    return KeychainStatus::IO;
}

Data data(const QByteArray& bytes)
{
    return Data(bytes.begin(), bytes.end());
}

// Copies, as data does in the other direction, so wiping one buffer leaves the other untouched.
QByteArray byteArray(const Data& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// D-Bus has no null object path, so the Secret Service sends "/" for "none". ReadAlias follows the
// same convention, which is why createItem also uses this test to spot a missing collection.
bool isNoPrompt(const QDBusObjectPath& prompt)
{
    return prompt.path().isEmpty() || prompt.path() == QLatin1String("/");
}

} // namespace

const Logger& keychainLogger()
{
    static const Logger instance("VorlixPlatform", "Keychain");
    return instance;
}

// The field order is the wire format, the D-Bus structure (oayays), and operator>> must read in
// the same order. Swapping parameters and value would still marshal, since both are byte arrays,
// but would exchange the IV and the ciphertext.
QDBusArgument& operator<<(QDBusArgument& argument, const SecretServiceConnection::Secret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretServiceConnection::Secret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// Writes status on every path; an empty result comes with a failure in it.
std::optional<SecretServiceConnection> SecretServiceConnection::open(KeychainStatus& status)
{
    registerTypes();
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        keychainLogger().error("No D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set); the keychain is unavailable");
        status = KeychainStatus::NotAvailable;
        return std::nullopt;
    }
    // One named connection per bus address: a bus that went away is dropped and dialled
    // again, and a process that moves to another bus (tests do) follows it.
    const QString name = QStringLiteral("vorlix-keychain-")
        + QString::fromLatin1(QCryptographicHash::hash(address, QCryptographicHash::Sha256).toHex().left(16));
    // Qt keeps connections in a process-wide table by name, so a later open for the same address
    // gets the existing connection back, alive or dead. The 16 hex digits in the name are the
    // first 64 bits of the address's hash.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    // A dead connection holds on to its name, and connectToBus would keep returning it. Dropping
    // the name first makes the second attempt a real dial.
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        bus = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    }
    if (!bus.isConnected()) {
        keychainLogger().error("Cannot connect to the D-Bus session bus: {}", bus.lastError().message().toStdString());
        QDBusConnection::disconnectFromBus(name);
        status = KeychainStatus::NotAvailable;
        return std::nullopt;
    }
    status = KeychainStatus::Success;
    return SecretServiceConnection(bus);
}

// Writes reply only on success; after a failure it still holds whatever the caller had in it.
KeychainStatus SecretServiceConnection::call(
    const QString& path, const QString& interface, const QString& method, const QVariantList& arguments, QVariantList& reply)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kServiceName, path, interface, method);
    message.setArguments(arguments);
    // QDBus::Block waits without an event loop, whereas BlockWithGui would let other events run in
    // the middle of a keychain operation.
    const QDBusMessage answer = m_bus.call(message, QDBus::Block, kCallTimeoutMilliseconds);
    if (answer.type() == QDBusMessage::ReplyMessage) {
        reply = answer.arguments();
        return KeychainStatus::Success;
    }
    // An answer that is neither a reply nor an error, such as an invalid message, is reported as
    // IO without looking at an error name.
    const KeychainStatus status = answer.type() == QDBusMessage::ErrorMessage ? statusForError(answer.errorName()) : KeychainStatus::IO;
    if (status != KeychainStatus::ItemNotFound) {
        keychainLogger().error("Secret Service call {} failed: {} {} ({})", method.toStdString(), answer.errorName().toStdString(),
            answer.errorMessage().toStdString(), keychainStatusMessage(status));
    }
    return status;
}

// No match is still Success, with both lists empty, so the caller has to look at the lists. Locked
// items come separately, which lets it tell "locked" from "absent". matches is left alone on
// failure.
KeychainStatus SecretServiceConnection::searchItems(const QMap<QString, QString>& attributes, Matches& matches)
{
    QVariantList reply;
    const KeychainStatus status
        = call(kServicePath, kServiceInterface, QStringLiteral("SearchItems"), { QVariant::fromValue(attributes) }, reply);
    if (status != KeychainStatus::Success)
        return status;
    if (reply.size() != 2) {
        keychainLogger().error("Secret Service answered SearchItems with {} values", reply.size());
        return KeychainStatus::IO;
    }
    matches.unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.at(0));
    matches.locked = qdbus_cast<QList<QDBusObjectPath>>(reply.at(1));
    return KeychainStatus::Success;
}

std::optional<SecretServiceConnection::Session> SecretServiceConnection::openSession(KeychainStatus& status)
{
    auto encryption = SecretServiceEncryption::make();
    if (!encryption) {
        keychainLogger().error("Could not make a key pair for an encrypted Secret Service session");
        status = KeychainStatus::IO;
        return std::nullopt;
    }
    QVariantList reply;
    // The public key goes inside a variant because the type of this argument depends on the
    // algorithm named before it.
    status = call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
        { QString::fromLatin1(SecretServiceEncryption::algorithm.data(), qsizetype(SecretServiceEncryption::algorithm.size())),
            QVariant::fromValue(QDBusVariant(byteArray(encryption->publicKey()))) },
        reply);
    if (status != KeychainStatus::Success)
        return std::nullopt; // a service without encrypted sessions is refused: secrets never cross the bus in the clear
    if (reply.size() != 2) {
        keychainLogger().error("Secret Service answered OpenSession with {} values", reply.size());
        status = KeychainStatus::IO;
        return std::nullopt;
    }
    // The path is taken before the key is checked, so that a bad key can still close the session
    // the service has already opened.
    Session session { qdbus_cast<QDBusObjectPath>(reply.at(1)), std::move(*encryption) };
    // A variant without a value gives an empty array here, which agree reads as the number zero
    // and refuses.
    const QByteArray peerKey = qdbus_cast<QDBusVariant>(reply.at(0)).variant().toByteArray();
    if (!session.encryption.agree(data(peerKey))) {
        keychainLogger().error("The Secret Service sent an unusable key for the encrypted session");
        closeSession(session.path);
        status = KeychainStatus::IO;
        return std::nullopt;
    }
    return session;
}

// Returns nothing, so a failed Close is logged by call but cannot change the result of the read or
// store that used the session.
void SecretServiceConnection::closeSession(const QDBusObjectPath& session)
{
    QVariantList ignored;
    call(session.path(), kSessionInterface, QStringLiteral("Close"), {}, ignored);
}

KeychainStatus SecretServiceConnection::getSecret(const QDBusObjectPath& item, QByteArray& value)
{
    KeychainStatus status = KeychainStatus::Success;
    auto session = openSession(status);
    if (!session)
        return status;
    QVariantList reply;
    status = call(item.path(), kItemInterface, QStringLiteral("GetSecret"), { QVariant::fromValue(session->path) }, reply);
    // Closed before status is examined, so that a failed GetSecret does not leave the session
    // open. Decryption below needs only the key held in the local session object.
    closeSession(session->path);
    if (status != KeychainStatus::Success)
        return status;
    if (reply.size() != 1) {
        keychainLogger().error("Secret Service answered GetSecret with {} values", reply.size());
        return KeychainStatus::IO;
    }
    // With this algorithm, parameters carries the IV and value the ciphertext.
    const Secret secret = qdbus_cast<Secret>(reply.at(0));
    auto plaintext = session->encryption.open(data(secret.parameters), data(secret.value));
    if (!plaintext) {
        keychainLogger().error("The Secret Service sent a secret that does not decrypt");
        return KeychainStatus::IO;
    }
    // byteArray makes a copy, so the intermediate buffer can be wiped at once; the plaintext in
    // value belongs to the caller.
    value = byteArray(*plaintext);
    wipeSecret(*plaintext);
    return KeychainStatus::Success;
}

KeychainStatus SecretServiceConnection::createItem(const QString& label, const QMap<QString, QString>& attributes, const QByteArray& value)
{
    QVariantList reply;
    KeychainStatus status = call(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"), { QStringLiteral("default") }, reply);
    if (status != KeychainStatus::Success)
        return status;
    const QDBusObjectPath collection = reply.isEmpty() ? QDBusObjectPath() : qdbus_cast<QDBusObjectPath>(reply.at(0));
    if (isNoPrompt(collection)) {
        // Making a collection asks the user for its password: not something to start unasked.
        keychainLogger().error("The Secret Service has no default collection; nothing was stored");
        return KeychainStatus::NotAvailable;
    }

    auto session = openSession(status);
    if (!session)
        return status;
    // seal takes Data, so a second copy of the plaintext exists for a moment. It is wiped before
    // sealed is checked, which covers both outcomes.
    Data plaintext = data(value);
    auto sealed = session->encryption.seal(plaintext);
    wipeSecret(plaintext);
    if (!sealed) {
        keychainLogger().error("Could not encrypt the secret for the Secret Service; nothing was stored");
        closeSession(session->path);
        return KeychainStatus::IO;
    }
    QVariantMap properties;
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Label"), label);
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes));
    // The session path travels with the ciphertext, telling the service which session's key
    // decrypts it.
    const Secret secret { session->path, byteArray(sealed->iv), byteArray(sealed->ciphertext), QStringLiteral("application/octet-stream") };
    // The last argument, true, asks the service to replace an item with the same attributes; with
    // false, a second store would add another item beside the first.
    status = call(
        collection.path(), kCollectionInterface, QStringLiteral("CreateItem"), { properties, QVariant::fromValue(secret), true }, reply);
    closeSession(session->path);
    if (status != KeychainStatus::Success)
        return status;
    // The two values are the item's path and a prompt path. "/" in second place means the item is
    // stored; a real path there means the service is waiting for a prompt to be run.
    if (reply.size() != 2 || !isNoPrompt(qdbus_cast<QDBusObjectPath>(reply.at(1)))) {
        keychainLogger().error("The Secret Service wants to prompt before storing; nothing was stored");
        return KeychainStatus::InteractionNotAllowed;
    }
    return KeychainStatus::Success;
}

KeychainStatus SecretServiceConnection::deleteItem(const QDBusObjectPath& item)
{
    QVariantList reply;
    const KeychainStatus status = call(item.path(), kItemInterface, QStringLiteral("Delete"), {}, reply);
    if (status != KeychainStatus::Success)
        return status;
    // Delete answers with a prompt path alone: "/" means the item is gone, a real path that the
    // deletion waits for the user.
    if (reply.size() != 1 || !isNoPrompt(qdbus_cast<QDBusObjectPath>(reply.at(0)))) {
        keychainLogger().error("The Secret Service wants to prompt before deleting; the item stays");
        return KeychainStatus::InteractionNotAllowed;
    }
    return KeychainStatus::Success;
}

} // namespace vorlix
