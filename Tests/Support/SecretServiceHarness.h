#pragma once

#include <QProcess>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// A real Secret Service for one test: a private D-Bus session bus (no service activation, so
// nothing else can appear on it) and, unless asked otherwise, gnome-keyring-daemon unlocked
// with a throw-away password. Both keep their files under the test's temporary HOME/XDG
// folders. While it lives DBUS_SESSION_BUS_ADDRESS points at the private bus; the previous
// value comes back and both processes are stopped by their pids when it goes.
// A missing program makes start() throw with a message naming it.
class SecretServiceHarness {
public:
    enum class Service { Running, Absent };

    static std::unique_ptr<SecretServiceHarness> start(Service service = Service::Running);
    ~SecretServiceHarness();

    SecretServiceHarness(const SecretServiceHarness&) = delete;
    SecretServiceHarness& operator=(const SecretServiceHarness&) = delete;

    const QString& busAddress() const { return m_busAddress; }

    // Locks the default collection as a user would from the keyring's menu.
    void lockDefaultCollection();

    // Looks the item up with secret-tool, a separate Secret Service client.
    std::optional<std::string> lookUpWithSecretTool(const std::string& service, const std::string& account);
    // Stores the item as our keychain names it, through secret-tool: another client's write.
    bool storeWithSecretTool(const std::string& service, const std::string& account, const std::string& secret);

private:
    SecretServiceHarness() = default;
    void startBus();
    void startKeyring();

    QProcess m_bus;
    QProcess m_keyring;
    QString m_busAddress;
    std::optional<QByteArray> m_previousAddress;
    // The two processes' pids, passed over by awaitChildProcessesEnded while the harness lives.
    std::vector<qint64> m_lastingPids;
};

} // namespace vorlix::test
