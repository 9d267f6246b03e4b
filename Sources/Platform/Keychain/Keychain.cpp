#include "Platform/Keychain/Keychain.h"

#include "Base/Async/Thread.h"
#include "Base/Logging/Logger.h"
#include "Platform/Keychain/SecretServiceConnection.h"

#include <QThread>

#include <openssl/crypto.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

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

Keychain::ReadResult readFromService(std::string_view service, std::string_view account)
{
    KeychainStatus status = KeychainStatus::Success;
    auto connection = beginCall(Keychain::Operation::Read, status);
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
    Keychain::ReadResult result { KeychainStatus::Success, Data(value.begin(), value.end()) };
    if (!value.isEmpty())
        OPENSSL_cleanse(value.data(), static_cast<std::size_t>(value.size()));
    return result;
}

void wipe(Keychain::ReadResult& result)
{
    if (result.data)
        wipeSecret(*result.data);
    result.data.reset();
}

} // namespace

struct Keychain::ReadAhead::Pending {
    std::string service;
    std::string account;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Kept when the result is taken.
    bool found = false;
    ReadResult result;
    Thread thread;

    ~Pending() { wipe(result); }

    // What the read found, once it has ended; handed out once.
    ReadResult take()
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done; });
        return std::exchange(result, ReadResult {});
    }
};

namespace {

// The read begun ahead that no call has taken yet; at most one.
std::mutex& aheadMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Keychain::ReadAhead::Pending>& ahead()
{
    static std::shared_ptr<Keychain::ReadAhead::Pending> pending;
    return pending;
}

// The read begun ahead of the item, taken so that no other call finds it; null when there is none.
std::shared_ptr<Keychain::ReadAhead::Pending> takeAhead(std::string_view service, std::string_view account)
{
    std::lock_guard lock(aheadMutex());
    std::shared_ptr<Keychain::ReadAhead::Pending>& pending = ahead();
    if (!pending || pending->service != service || pending->account != account)
        return nullptr;
    return std::exchange(pending, nullptr);
}

// A write of the item makes what was read ahead of it stale: it is waited for and dropped.
void discardAhead(std::string_view service, std::string_view account)
{
    if (const auto pending = takeAhead(service, account)) {
        Keychain::ReadResult stale = pending->take();
        wipe(stale);
    }
}

} // namespace

Keychain::ReadAhead::ReadAhead(std::string_view service, std::string_view account) : m_pending(std::make_shared<Pending>())
{
    // Qt takes the first thread that asks for its per-thread data as the program's main thread,
    // whose events the application object handles: asked here, before the read's thread (which
    // makes D-Bus objects) can ask, so that a read begun at start leaves the role to main().
    (void)QThread::currentThread();
    m_pending->service = service;
    m_pending->account = account;
    {
        std::lock_guard lock(aheadMutex());
        ahead() = m_pending;
    }
    m_pending->thread = Thread([pending = m_pending.get()] {
        ReadResult result = readFromService(pending->service, pending->account);
        std::lock_guard lock(pending->mutex);
        pending->found = result.data.has_value();
        pending->result = std::move(result);
        pending->done = true;
        pending->finished.notify_all();
    });
}

bool Keychain::ReadAhead::found() const
{
    std::unique_lock lock(m_pending->mutex);
    m_pending->finished.wait(lock, [&] { return m_pending->done; });
    return m_pending->found;
}

Keychain::ReadAhead::~ReadAhead()
{
    {
        std::lock_guard lock(aheadMutex());
        if (ahead() == m_pending)
            ahead().reset();
    }
    m_pending->thread.join();
}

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
    if (const auto pending = takeAhead(service, account))
        return pending->take();
    return readFromService(service, account);
}

KeychainStatus Keychain::store(std::string_view service, std::string_view account, const Data& secret)
{
    discardAhead(service, account);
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
    discardAhead(service, account);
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
