#pragma once

#include "Base/Core/Data.h"
#include "Base/Core/ScopedOverride.h"
#include "Platform/Keychain/KeychainStatus.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vorlix {

// Generic-password items, one per (service, account), kept by the freedesktop Secret Service
// (gnome-keyring, KeePassXC, …) on the D-Bus session bus named by DBUS_SESSION_BUS_ADDRESS.
//
// Fails closed: when there is no bus, no Secret Service, or the collection is locked, every
// call returns a failure status, logs why, and nothing is ever written anywhere else. No
// unlock prompt is ever started; a locked keyring answers InteractionNotAllowed. Secrets cross
// the bus only encrypted (see SecretServiceEncryption); a service that cannot do that gets none.
//
// Calls block the calling thread for one or a few D-Bus round trips (bounded by a timeout)
// without running an event loop, so no other work slips in while they wait.
class Keychain {
public:
    enum class Operation { Exists, Read, Store, Remove };

    struct ReadResult {
        KeychainStatus status = KeychainStatus::Success;
        // Present exactly when status is Success and the service handed back the bytes.
        std::optional<Data> data;
    };

    // Whether the item exists; does not fetch its secret.
    static KeychainStatus exists(std::string_view service, std::string_view account);
    static ReadResult read(std::string_view service, std::string_view account);
    // Creates the item or overwrites its secret, in the default collection.
    static KeychainStatus store(std::string_view service, std::string_view account, const Data& secret);
    // ItemNotFound when there was nothing to remove.
    static KeychainStatus remove(std::string_view service, std::string_view account);

    // Consulted before every call: a status it returns is the call's result and the Secret
    // Service is not contacted (for Read, Success means "succeeded but handed back no bytes").
    // std::nullopt lets the call run for real.
    using FaultInjector = std::function<std::optional<KeychainStatus>(Operation)>;

    // Installs an injector for its lifetime, for tests of the failure paths above this layer.
    using ScopedFaultInjection = ScopedOverride<FaultInjector, Keychain>;

    // A read of one item begun on a thread of its own, for a start that reads the item soon
    // after: the round trips to the Secret Service then run while the start does other work.
    // The first read of that item while it lives takes its result (waiting for it while it
    // runs) instead of asking the service; a store or removal of the item before then throws
    // it away unread. Every other read asks the service. Its thread is waited for when it goes,
    // and what it read and nobody took is wiped. Made on the program's main thread, which may be
    // before the application object exists.
    class ReadAhead {
    public:
        ReadAhead(std::string_view service, std::string_view account);
        ~ReadAhead();
        ReadAhead(const ReadAhead&) = delete;
        ReadAhead& operator=(const ReadAhead&) = delete;

        // Whether the read found the item, once it has ended (waiting for it while it runs);
        // its result is left for the read that takes it. Any thread: what a start prepares
        // because an item is stored waits here on a thread of its own.
        bool found() const;

        struct Pending;

    private:
        std::shared_ptr<Pending> m_pending;
    };
};

} // namespace vorlix
