/*
 * Runs a private D-Bus session bus, and on request a keyring daemon on it, as child processes of
 * the test. The bus comes first: its printed address goes into this process's environment, where
 * the keyring and the command-line tools started later find it. Every wait for a child has a time
 * limit; a failed start-up throws, while a failed tool run comes back as an empty or false result.
 * Destruction ends the children and then sets the bus address variable.
 */
#include "Support/SecretServiceHarness.h"

#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <stdexcept>

namespace vorlix::test {

namespace {

// Each limit applies to one wait, not to a whole operation: a tool that hangs can take 10 seconds,
// then up to 5 more after the kill.
constexpr int kStartTimeoutMilliseconds = 10'000;
constexpr int kStopTimeoutMilliseconds = 5'000;

// Throws instead of returning an empty path, so a missing program is not mistaken for a tool that
// ran and failed.
QString requireProgram(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        throw std::runtime_error(name.toStdString() + " is not installed; run scripts/setup");
    return path;
}

// Runs a short helper program to completion, bounded; returns its standard output.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(requireProgram(program), arguments);
    if (!process.waitForFinished(kStartTimeoutMilliseconds)) {
        process.kill();
        process.waitForFinished(kStopTimeoutMilliseconds);
        return std::nullopt;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Asks the process to end and kills it if it is still there after 5 seconds. A process that was
// never started is left alone, as the keyring is when only the bus was wanted.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kStopTimeoutMilliseconds)) {
        process.kill();
        process.waitForFinished(kStopTimeoutMilliseconds);
    }
}

} // namespace

std::unique_ptr<SecretServiceHarness> SecretServiceHarness::start(Service service)
{
    // Owned before anything is started: if either step throws, the destructor still stops what is
    // already running.
    std::unique_ptr<SecretServiceHarness> harness(new SecretServiceHarness);
    harness->startBus();
    if (service == Service::Running)
        harness->startKeyring();
    return harness;
}

SecretServiceHarness::~SecretServiceHarness()
{
    // The keyring goes first, while the bus it is connected to still exists.
    stop(m_keyring);
    stop(m_bus);
    // The ids come from the list because QProcess reports 0 as the id of a process that has ended.
    for (const qint64 pid : m_lastingPids)
        setLastingChildProcess(pid, false);
    if (m_previousAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", *m_previousAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void SecretServiceHarness::startBus()
{
    const std::filesystem::path root = temporaryRoot() / "dbus";
    std::filesystem::create_directories(root);
    const std::filesystem::path config = root / "session.conf";
    QFile file(QString::fromStdString(config.string()));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the private bus configuration");
    // No <servicedir>: a Secret Service can only be there if the test started one.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>\n"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(QString::fromStdString(root.string()))
                   .toUtf8());
    // Closing flushes the buffered text, which has to be on disk before the daemon reads it.
    file.close();

    // Without --nofork the daemon could detach, and the process id and the later stop would no
    // longer refer to it. Its address is printed on descriptor 1, the output read below.
    m_bus.start(requireProgram(QStringLiteral("dbus-daemon")),
        { QStringLiteral("--config-file=") + QString::fromStdString(config.string()), QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1") });
    if (!m_bus.waitForStarted(kStartTimeoutMilliseconds))
        throw std::runtime_error("dbus-daemon did not start");
    // The bus and the keyring last as long as the test; waits for a test's own children pass
    // over them.
    m_lastingPids.push_back(m_bus.processId());
    setLastingChildProcess(m_bus.processId(), true);
    const QDeadlineTimer deadline(kStartTimeoutMilliseconds);
    // Output may arrive in pieces, so this waits for a whole line, for the daemon's exit or for
    // the deadline. After 2,500 ms, for example, the next wait lasts at most 7,500 ms; the lower
    // bound of 1 keeps the argument positive.
    while (!m_bus.canReadLine() && !deadline.hasExpired() && m_bus.state() == QProcess::Running)
        m_bus.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());
    if (m_busAddress.isEmpty())
        throw std::runtime_error("dbus-daemon did not print its address: " + m_bus.readAllStandardError().toStdString());

    // A variable that is set but empty counts as set, so it is later put back as empty and not
    // removed.
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Must precede startKeyring() and any tool run: children inherit this environment, and
    // dbus-send --session takes the bus from it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
}

void SecretServiceHarness::startKeyring()
{
    // HOME, XDG_DATA_HOME (the keyring files) and XDG_RUNTIME_DIR (its control socket) are
    // the test's own; the bus address was just set.
    m_keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_keyring.start(requireProgram(QStringLiteral("gnome-keyring-daemon")),
        { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
    if (!m_keyring.waitForStarted(kStartTimeoutMilliseconds))
        throw std::runtime_error("gnome-keyring-daemon did not start");
    m_lastingPids.push_back(m_keyring.processId());
    setLastingChildProcess(m_keyring.processId(), true);
    // No event loop runs here, so the password has to be pushed out before the pipe closes.
    m_keyring.write("throw-away-password");
    m_keyring.waitForBytesWritten(kStartTimeoutMilliseconds);
    // The daemon reads the unlock password from its standard input up to the end, which closing
    // the channel signals.
    m_keyring.closeWriteChannel();

    // Ready once it owns the Secret Service name on the bus.
    const QDeadlineTimer deadline(kStartTimeoutMilliseconds);
    while (!deadline.hasExpired()) {
        // Checked on each round, so a daemon that died is reported at once with its error output
        // instead of after the full wait.
        if (m_keyring.state() != QProcess::Running)
            throw std::runtime_error("gnome-keyring-daemon exited: " + m_keyring.readAllStandardError().toStdString());
        const auto reply = runTool(QStringLiteral("dbus-send"),
            { QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                QStringLiteral("string:org.freedesktop.secrets") });
        // dbus-send succeeds whether or not the name has an owner, so the printed answer has to be
        // examined too.
        if (reply && reply->contains("boolean true"))
            return;
        QThread::msleep(20);
    }
    throw std::runtime_error("gnome-keyring-daemon did not take the Secret Service name in time: "
        + m_keyring.readAllStandardError().toStdString() + m_keyring.readAllStandardOutput().toStdString());
}

void SecretServiceHarness::lockDefaultCollection()
{
    // Addresses the collection by its "default" alias, so its real name does not matter. With no
    // Secret Service on the bus the call fails and this throws.
    const auto reply = runTool(QStringLiteral("dbus-send"),
        { QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.secrets"),
            QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service.Lock"),
            QStringLiteral("array:objpath:/org/freedesktop/secrets/aliases/default") });
    if (!reply)
        throw std::runtime_error("could not lock the default collection");
}

std::optional<std::string> SecretServiceHarness::lookUpWithSecretTool(const std::string& service, const std::string& account)
{
    const auto output = runTool(QStringLiteral("secret-tool"),
        { QStringLiteral("lookup"), QStringLiteral("service"), QString::fromStdString(service), QStringLiteral("account"),
            QString::fromStdString(account) });
    // secret-tool also exits with a failure when nothing matches, so a missing secret and a failed
    // run look alike here.
    if (!output)
        return std::nullopt;
    // Left untrimmed, so whitespace belonging to the secret survives.
    return output->toStdString();
}

bool SecretServiceHarness::storeWithSecretTool(const std::string& service, const std::string& account, const std::string& secret)
{
    // Does not go through runTool(), which sends no input: secret-tool store reads the secret from
    // standard input, and closing the channel marks its end.
    QProcess process;
    process.start(requireProgram(QStringLiteral("secret-tool")),
        { QStringLiteral("store"), QStringLiteral("--label=another client"), QStringLiteral("xdg:schema"),
            QStringLiteral("app.vorlix.GenericPassword"), QStringLiteral("service"), QString::fromStdString(service),
            QStringLiteral("account"), QString::fromStdString(account) });
    process.write(QByteArray::fromStdString(secret));
    process.closeWriteChannel();
    if (!process.waitForFinished(kStartTimeoutMilliseconds)) {
        process.kill();
        process.waitForFinished(kStopTimeoutMilliseconds);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace vorlix::test
