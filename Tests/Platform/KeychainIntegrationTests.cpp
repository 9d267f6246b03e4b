/*
 * Exercises the keychain calls against a Secret Service started by a harness, so each test begins
 * by starting one, except where the service or the bus is meant to be absent. Outcomes are read
 * from status codes, and a read also carries optional data. Besides storing and reading, the tests
 * watch for secrets showing up in files, in the log and on the bus. The last ones cover two scoped
 * helpers that change what the calls do while they live: injected faults, and a read begun ahead
 * of its use.
 */
#include "Platform/Keychain/Keychain.h"

#include "Base/Logging/Logger.h"
#include "Support/SecretServiceHarness.h"
#include "Support/TemporaryHome.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace vorlix;
using vorlix::test::SecretServiceHarness;

namespace {

constexpr std::string_view kService = "app.vorlix.vorlix";
constexpr std::string_view kAccount = "sessionToken";

// Reads each regular file under the root whole and looks for the exact bytes, stopping at the
// first match. A file that cannot be opened counts as empty, and an encoded form of the text is
// not found.
bool anyFileContains(const std::filesystem::path& root, std::string_view needle)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (content.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(Keychain, StoresReadsOverwritesAndRemovesAnItem)
{
    const auto harness = SecretServiceHarness::start();

    // An item that was never stored is reported as not found, which is a different answer from a
    // service that fails.
    EXPECT_EQ(Keychain::exists(kService, kAccount), KeychainStatus::ItemNotFound);
    EXPECT_EQ(Keychain::read(kService, kAccount).status, KeychainStatus::ItemNotFound);

    ASSERT_EQ(Keychain::store(kService, kAccount, dataFromString("first")), KeychainStatus::Success);
    EXPECT_EQ(Keychain::exists(kService, kAccount), KeychainStatus::Success);
    EXPECT_EQ(Keychain::read(kService, kAccount).data, dataFromString("first"));
    // Another Secret Service client sees the same item.
    EXPECT_EQ(harness->lookUpWithSecretTool(std::string(kService), std::string(kAccount)), "first");

    // Storing under the same service and account replaces the value; it neither fails nor adds a
    // second item.
    ASSERT_EQ(Keychain::store(kService, kAccount, dataFromString("second")), KeychainStatus::Success);
    const Keychain::ReadResult overwritten = Keychain::read(kService, kAccount);
    EXPECT_EQ(overwritten.status, KeychainStatus::Success);
    EXPECT_EQ(overwritten.data, dataFromString("second"));

    EXPECT_EQ(Keychain::remove(kService, kAccount), KeychainStatus::Success);
    EXPECT_EQ(Keychain::exists(kService, kAccount), KeychainStatus::ItemNotFound);
    const Keychain::ReadResult gone = Keychain::read(kService, kAccount);
    EXPECT_EQ(gone.status, KeychainStatus::ItemNotFound);
    // A missing item has no data at all, which differs from an item whose secret is empty.
    EXPECT_FALSE(gone.data.has_value());
    // Removing is not silently repeatable: the second call says that there was nothing to remove.
    EXPECT_EQ(Keychain::remove(kService, kAccount), KeychainStatus::ItemNotFound);
}

TEST(Keychain, KeepsItemsApartAndSecretsByteForByte)
{
    const auto harness = SecretServiceHarness::start();
    struct Item {
        std::string service;
        std::string account;
        Data secret;
    };
    // The items share a service or an account with one another, so a lookup by only one of the two
    // would mix them up. The secrets include zero bytes, a byte that is not valid UTF-8, text
    // beyond ASCII and nothing at all.
    const Item items[] = {
        { "app.vorlix.vorlix", "sessionToken", dataFromString("{\"session_token\":\"abc\"}") },
        { "app.vorlix.vorlix", "availabilityCheck", Data { 0x00, 0xff, 0x0a, 0x00 } },
        { "app.vorlix.other", "sessionToken", dataFromString("ünïcode ✓") },
        { "app.vorlix.vorlix", "empty", Data {} },
    };
    // All are stored before the first is read, so an item that overwrote another would show.
    for (const Item& item : items)
        ASSERT_EQ(Keychain::store(item.service, item.account, item.secret), KeychainStatus::Success) << item.account;
    for (const Item& item : items) {
        SCOPED_TRACE(item.service + " " + item.account);
        const Keychain::ReadResult result = Keychain::read(item.service, item.account);
        EXPECT_EQ(result.status, KeychainStatus::Success);
        // For the empty secret this demands data that is present and of length zero; an absent
        // value would not compare equal.
        EXPECT_EQ(result.data, item.secret);
    }
    EXPECT_EQ(Keychain::remove("app.vorlix.vorlix", "sessionToken"), KeychainStatus::Success);
    // The account name is the same but the service differs, so this item must survive the removal.
    EXPECT_EQ(Keychain::exists("app.vorlix.other", "sessionToken"), KeychainStatus::Success);
}

TEST(Keychain, WritesNothingInTheClear)
{
    const auto harness = SecretServiceHarness::start();
    const std::string secret = "plaintext-marker-7f3a9c";
    ASSERT_EQ(Keychain::store(kService, kAccount, dataFromString(secret)), KeychainStatus::Success);
    // Proves that the secret was really stored; without it, finding no trace on disk would mean
    // nothing.
    ASSERT_EQ(Keychain::read(kService, kAccount).data, dataFromString(secret));
    EXPECT_FALSE(anyFileContains(vorlix::test::temporaryRoot(), secret));
}

// Any process of the user can watch the session bus; what it sees of a secret must be ciphertext.
TEST(Keychain, SecretsCrossTheBusOnlyThroughAnEncryptedSession)
{
    const auto harness = SecretServiceHarness::start();
    const QString monitorProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-monitor"));
    ASSERT_FALSE(monitorProgram.isEmpty()) << "dbus-monitor is not installed; run scripts/setup";
    QProcess monitor;
    QByteArray seen;
    // Gathers the monitor's output in steps of up to 50 ms until the condition holds, 10 seconds
    // pass or the monitor exits. The output stays in seen across calls, and the condition is asked
    // once more at the end, so output from the last step counts too.
    const auto readUntil = [&](const std::function<bool()>& done) {
        QDeadlineTimer deadline(10'000);
        while (!done() && !deadline.hasExpired() && monitor.state() == QProcess::Running) {
            monitor.waitForReadyRead(50);
            seen += monitor.readAllStandardOutput();
        }
        return done();
    };
    // Given the harness's own bus address, so it watches the bus that the calls below use.
    monitor.start(monitorProgram, { QStringLiteral("--address"), harness->busAddress() });
    ASSERT_TRUE(monitor.waitForStarted(10'000));
    // It announces itself with the bus's greeting before it reports anything else.
    ASSERT_TRUE(readUntil([&] { return seen.contains("NameAcquired") || seen.contains("NameLost"); })) << seen.toStdString();

    const std::string secret = "session-token-5e1c0ffee";
    ASSERT_EQ(Keychain::store(kService, kAccount, dataFromString(secret)), KeychainStatus::Success);
    EXPECT_EQ(Keychain::read(kService, kAccount).data, dataFromString(secret));
    // The secret also crosses the bus to another client, so the checks below cover that transfer
    // as well.
    EXPECT_EQ(harness->lookUpWithSecretTool(std::string(kService), std::string(kAccount)), secret);
    // A session is closed only after the secret it carried has crossed: two closes (ours for
    // the store and the read) mean both transfers are in the monitor's record.
    const auto ourCloses = [&] { return seen.count("interface=org.freedesktop.Secret.Session; member=Close"); };
    EXPECT_TRUE(readUntil([&] { return ourCloses() >= 2; })) << seen.toStdString();
    monitor.terminate();
    monitor.waitForFinished(5'000);

    // This is the Secret Service name for a session with a Diffie-Hellman key exchange and AES
    // encryption; "plain" is the name for one without encryption. Neither our calls nor the other
    // client may have asked for the latter.
    EXPECT_TRUE(seen.contains("string \"dh-ietf1024-sha256-aes128-cbc-pkcs7\""));
    EXPECT_FALSE(seen.contains("string \"plain\""));
    // The monitor prints byte arrays as pairs of hex digits, so a secret sent in the clear would
    // not show as text. "ses", for example, would read "73 65 73". Both spellings are searched
    // for.
    std::string spelledAsBytes;
    for (unsigned char c : secret)
        spelledAsBytes += fmt::format("{}{:02x}", spelledAsBytes.empty() ? "" : " ", c);
    EXPECT_FALSE(seen.contains(QByteArray::fromStdString(secret)));
    EXPECT_FALSE(seen.contains(QByteArray::fromStdString(spelledAsBytes)));
}

TEST(Keychain, LockedKeyringRefusesEveryCallWithoutPrompting)
{
    const auto harness = SecretServiceHarness::start();
    // Stored before the lock, so the refusals below come from the lock and not from a missing
    // item.
    ASSERT_EQ(Keychain::store(kService, kAccount, dataFromString("token")), KeychainStatus::Success);
    harness->lockDefaultCollection();

    // Capturing starts after the successful store, so the log holds only what the locked calls
    // write.
    Logger::Capture log;
    EXPECT_EQ(Keychain::exists(kService, kAccount), KeychainStatus::InteractionNotAllowed);
    const Keychain::ReadResult read = Keychain::read(kService, kAccount);
    EXPECT_EQ(read.status, KeychainStatus::InteractionNotAllowed);
    EXPECT_FALSE(read.data.has_value());
    // Uses a new account and a text found nowhere else: creating an item is refused too, and the
    // text can then be searched for in the log and the files.
    EXPECT_EQ(Keychain::store(kService, "another", dataFromString("secret-while-locked")), KeychainStatus::InteractionNotAllowed);
    EXPECT_EQ(Keychain::remove(kService, kAccount), KeychainStatus::InteractionNotAllowed);

    EXPECT_TRUE(log.contains("locked"));
    EXPECT_FALSE(log.contains("secret-while-locked"));
    EXPECT_FALSE(anyFileContains(vorlix::test::temporaryRoot(), "secret-while-locked"));
}

TEST(Keychain, MissingSecretServiceOrBusIsALoggedErrorAndStoresNothing)
{
    struct Case {
        const char* name;
        bool withBus;
    };
    // The order matters: the second case unsets the bus address for the whole process, and the
    // first case still needs a bus.
    for (const Case c : { Case { "no Secret Service on the bus", true }, Case { "no session bus", false } }) {
        SCOPED_TRACE(c.name);
        // Without a bus there is no harness either, so the pointer is null and must not be used
        // below.
        const auto harness = c.withBus ? SecretServiceHarness::start(SecretServiceHarness::Service::Absent) : nullptr;
        if (!c.withBus)
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");

        Logger::Capture log;
        EXPECT_EQ(Keychain::store(kService, kAccount, dataFromString("secret-without-service")), KeychainStatus::NotAvailable);
        EXPECT_EQ(Keychain::read(kService, kAccount).status, KeychainStatus::NotAvailable);
        EXPECT_EQ(Keychain::exists(kService, kAccount), KeychainStatus::NotAvailable);
        EXPECT_EQ(Keychain::remove(kService, kAccount), KeychainStatus::NotAvailable);

        // One record for each of the four calls: none fails silently and none logs twice.
        EXPECT_EQ(log.records().size(), 4u);
        EXPECT_FALSE(log.contains("secret-without-service"));
        EXPECT_FALSE(anyFileContains(vorlix::test::temporaryRoot(), "secret-without-service"));
    }
}

TEST(Keychain, InjectedFaultsReplaceTheServiceUntilTheInjectionEnds)
{
    const auto harness = SecretServiceHarness::start();
    ASSERT_EQ(Keychain::store(kService, kAccount, dataFromString("token")), KeychainStatus::Success);
    {
        // The function is asked for each operation. A status it returns becomes the result of the
        // call; std::nullopt lets the call go on to the real service.
        const Keychain::ScopedFaultInjection injection([](Keychain::Operation operation) -> std::optional<KeychainStatus> {
            switch (operation) {
            case Keychain::Operation::Store: return KeychainStatus { -25293 };
            case Keychain::Operation::Read: return KeychainStatus::Success; // success without bytes
            case Keychain::Operation::Remove: return KeychainStatus::IO;
            // Leaves the switch for the std::nullopt below, so exists() still reaches the service
            // and finds the stored item.
            case Keychain::Operation::Exists: break;
            }
            return std::nullopt;
        });
        // The number is passed on unchanged, so a caller may meet statuses other than the ones
        // compared by name here.
        EXPECT_EQ(Keychain::store(kService, kAccount, dataFromString("other")), KeychainStatus { -25293 });
        const Keychain::ReadResult read = Keychain::read(kService, kAccount);
        EXPECT_EQ(read.status, KeychainStatus::Success);
        // Success does not promise data, so code that reads an item has to check both.
        EXPECT_FALSE(read.data.has_value());
        EXPECT_EQ(Keychain::remove(kService, kAccount), KeychainStatus::IO);
        EXPECT_EQ(Keychain::exists(kService, kAccount), KeychainStatus::Success);
    }
    // The value is still "token", so the store of "other" and the removal never reached the
    // service.
    EXPECT_EQ(Keychain::read(kService, kAccount).data, dataFromString("token"));
}

TEST(Keychain, AReadBegunAheadAnswersOnlyTheFirstReadOfItsItemAndNeverAfterAWrite)
{
    const auto harness = SecretServiceHarness::start();
    constexpr std::string_view otherAccount = "availabilityCheck";
    ASSERT_EQ(Keychain::store(kService, kAccount, dataFromString("first")), KeychainStatus::Success);
    ASSERT_EQ(Keychain::store(kService, otherAccount, dataFromString("other")), KeychainStatus::Success);
    {
        const Keychain::ReadAhead ahead(kService, kAccount);
        // Reading another item also leaves the prepared result in place for its own item, as the
        // next line shows.
        EXPECT_EQ(Keychain::read(kService, otherAccount).data, dataFromString("other")) << "another item is not answered from it";
        EXPECT_EQ(Keychain::read(kService, kAccount).data, dataFromString("first"));
        // Taken once: the next read asks the service, here a failing one.
        const Keychain::ScopedFaultInjection failing(
            [](Keychain::Operation) -> std::optional<KeychainStatus> { return KeychainStatus::IO; });
        // If the prepared result could be used twice, this would give "first" instead of the
        // injected failure.
        EXPECT_EQ(Keychain::read(kService, kAccount).status, KeychainStatus::IO);
    }
    {
        // The write waits for the read begun ahead and throws it away: the read after it finds
        // what was written, whichever came first on the bus.
        const Keychain::ReadAhead ahead(kService, kAccount);
        ASSERT_EQ(Keychain::store(kService, kAccount, dataFromString("second")), KeychainStatus::Success);
        EXPECT_EQ(Keychain::read(kService, kAccount).data, dataFromString("second"));
    }
    {
        // Removing discards the prepared result just as storing does; otherwise the read below
        // would bring back "second" for an item that is gone.
        const Keychain::ReadAhead ahead(kService, kAccount);
        ASSERT_EQ(Keychain::remove(kService, kAccount), KeychainStatus::Success);
        EXPECT_EQ(Keychain::read(kService, kAccount).status, KeychainStatus::ItemNotFound);
    }
    ASSERT_EQ(Keychain::store(kService, kAccount, dataFromString("third")), KeychainStatus::Success);
    {
        // Nobody reads it: it ends with its owner, and reads go to the service again, as one
        // after another client's write, which no write of ours told of, shows.
        const Keychain::ReadAhead unread(kService, kAccount);
    }
    // Written by another program, so nothing in Keychain was told of it. A result left over from
    // the block above would still say "third".
    ASSERT_TRUE(harness->storeWithSecretTool(std::string(kService), std::string(kAccount), "fourth"));
    EXPECT_EQ(Keychain::read(kService, kAccount).data, dataFromString("fourth"));
}

// What a start prepares because a session is stored asks the read begun ahead whether it found
// the item; the answer leaves the item to the read that takes it.
TEST(Keychain, AReadBegunAheadTellsWhetherItFoundItsItemAndLeavesItToTheFirstRead)
{
    const auto harness = SecretServiceHarness::start();
    ASSERT_EQ(Keychain::store(kService, kAccount, dataFromString("token")), KeychainStatus::Success);
    {
        const Keychain::ReadAhead ahead(kService, kAccount);
        // Asking does not use up the result: the read on the next line still gets the token.
        EXPECT_TRUE(ahead.found());
        EXPECT_EQ(Keychain::read(kService, kAccount).data, dataFromString("token"));
        EXPECT_TRUE(ahead.found()) << "the answer outlives the result's taking";
    }
    {
        const Keychain::ReadAhead ahead(kService, "nobody");
        // A missing item is an ordinary answer here, and the read that follows reports it as not
        // found.
        EXPECT_FALSE(ahead.found());
        EXPECT_EQ(Keychain::read(kService, "nobody").status, KeychainStatus::ItemNotFound);
    }
    {
        // Declared before the read begun ahead, so the fault is in place when that read starts and
        // is lifted only after it has been destroyed.
        const Keychain::ScopedFaultInjection failing([](Keychain::Operation) -> std::optional<KeychainStatus> { return KeychainStatus::IO; });
        const Keychain::ReadAhead ahead(kService, kAccount);
        EXPECT_FALSE(ahead.found()) << "a read that failed found nothing";
    }
}
