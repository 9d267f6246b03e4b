/*
 * Checks the session encryption against a real Secret Service on a bus supplied by the harness. A
 * token is stored through Keychain, then found again with raw D-Bus calls, so the key agreement
 * can be followed step by step. Sessions are opened with fresh exponents until the shared value
 * begins with a zero byte, and the secret fetched through that session is decrypted and compared
 * with the stored token.
 */
#include "Base/Core/Crypto.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Keychain/SecretServiceEncryption.h"
#include "Support/SecretServiceHarness.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// This constructor copies the bytes, so the result does not depend on the input staying alive.
QByteArray byteArray(const Data& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

Data data(const QByteArray& bytes)
{
    return Data(bytes.begin(), bytes.end());
}

// Once in 256 sessions the shared value has a leading zero byte. Both sides must stretch it
// at the group's full width, or that one session in 256 garbles its secret. The service's own
// answer is checked here: sessions are opened until one has such a value, and the secret read
// through it must come out intact.
TEST(SecretServiceEncryptionIntegration, AgreesWithTheServiceWhenTheSharedValueStartsWithAZeroByte)
{
    const auto harness = test::SecretServiceHarness::start();
    ASSERT_EQ(Keychain::store("app.vorlix.vorlix", "sessionToken", dataFromString("token")), KeychainStatus::Success);

    // A separate connection to the harness's bus. Qt keeps it under this name until
    // disconnectFromBus is called with the same name.
    QDBusConnection bus = QDBusConnection::connectToBus(harness->busAddress(), QStringLiteral("encryption-test"));
    ASSERT_TRUE(bus.isConnected());
    // Blocks for up to ten seconds. A failure comes back as an error message and not as an
    // exception, so callers check the reply's type before reading its arguments.
    const auto call = [&](const QString& path, const QString& interface, const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, 10'000);
    };
    const QString service = QStringLiteral("org.freedesktop.Secret.Service");
    // A string-to-string map is sent as the D-Bus type a{ss}, which SearchItems expects for its
    // attributes.
    QMap<QString, QString> attributes { { QStringLiteral("service"), QStringLiteral("app.vorlix.vorlix") },
        { QStringLiteral("account"), QStringLiteral("sessionToken") } };
    const QDBusMessage found
        = call(QStringLiteral("/org/freedesktop/secrets"), service, QStringLiteral("SearchItems"), { QVariant::fromValue(attributes) });
    ASSERT_EQ(found.type(), QDBusMessage::ReplyMessage) << found.errorMessage().toStdString();
    QList<QDBusObjectPath> items;
    // The reply lists unlocked items first and locked ones second, so argument 0 holds the
    // unlocked matches. The array arrives still packed and has to be streamed out of the
    // QDBusArgument.
    found.arguments().at(0).value<QDBusArgument>() >> items;
    ASSERT_EQ(items.size(), 1);

    bool checked = false;
    // (255/256)^4000 is below 1e-6: a run without a leading zero in that many is no real risk.
    for (int attempt = 0; attempt < 4000 && !checked; ++attempt) {
        // One byte shorter than the group, so the exponent is always below the prime.
        const Data exponent = secureRandomBytes(SecretServiceEncryption::groupSize - 1);
        const auto ours = SecretServiceEncryption::publicKeyFor(exponent);
        ASSERT_TRUE(ours);
        const QDBusMessage opened = call(QStringLiteral("/org/freedesktop/secrets"), service, QStringLiteral("OpenSession"),
            { QString::fromLatin1(SecretServiceEncryption::algorithm.data(), qsizetype(SecretServiceEncryption::algorithm.size())),
                QVariant::fromValue(QDBusVariant(byteArray(*ours))) });
        ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
        // The reply carries the service's public key inside a variant, followed by the path of the
        // new session.
        const QByteArray theirs = opened.arguments().at(0).value<QDBusVariant>().variant().toByteArray();
        const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
        const auto shared = SecretServiceEncryption::sharedSecret(exponent, data(theirs));
        ASSERT_TRUE(shared);
        // The shared value is kept at full width, so front() is its highest byte and is zero about
        // once in 256 tries.
        if (shared->front() == 0) {
            const QDBusMessage secret = call(items.front().path(), QStringLiteral("org.freedesktop.Secret.Item"),
                QStringLiteral("GetSecret"), { QVariant::fromValue(session) });
            ASSERT_EQ(secret.type(), QDBusMessage::ReplyMessage) << secret.errorMessage().toStdString();
            const QDBusArgument structure = secret.arguments().at(0).value<QDBusArgument>();
            QDBusObjectPath sessionPath;
            QByteArray iv;
            QByteArray ciphertext;
            QString contentType;
            structure.beginStructure();
            // The fields must be read in the order the service packs them: session, parameters
            // (here the IV), value, content type.
            structure >> sessionPath >> iv >> ciphertext >> contentType;
            structure.endStructure();
            const auto key = SecretServiceEncryption::keyFromSharedSecret(*shared);
            ASSERT_TRUE(key);
            // Had either side dropped the leading zero, the two keys would differ and the token
            // would not come back.
            EXPECT_EQ(SecretServiceEncryption::decrypt(*key, data(iv), data(ciphertext)), dataFromString("token"));
            checked = true;
        }
        // Closing each session keeps thousands of attempts from piling up open sessions in the
        // service.
        call(session.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"), {});
    }
    // Without this the test would pass even if no session had reached the decryption.
    EXPECT_TRUE(checked);
    QDBusConnection::disconnectFromBus(QStringLiteral("encryption-test"));
}

} // namespace
} // namespace vorlix
