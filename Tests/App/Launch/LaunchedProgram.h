#pragma once

// What the tests that start the built program share: a fresh machine to start it on, and the
// X server's view of its windows.
#include "Support/TemporaryHome.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vorlix::test {

// Whether the X server shows a top-level window with exactly this title.
inline bool showsWindowTitled(const QString& title)
{
    QProcess lookup;
    lookup.start(QStringLiteral("xwininfo"), { QStringLiteral("-name"), title });
    return lookup.waitForFinished(5000) && lookup.exitStatus() == QProcess::NormalExit && lookup.exitCode() == 0;
}

// The environment of a start on a fresh machine: a home of its own, no session bus, no stored
// session, no network service.
inline QProcessEnvironment freshMachine()
{
    const auto home = temporaryRoot() / "home";
    std::filesystem::create_directories(home);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    for (const char* folder : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        environment.insert(QString::fromLatin1(folder), QString::fromStdString((home / folder).string()));
    for (const char* variable : { "DBUS_SESSION_BUS_ADDRESS", "VORLIX_SERVICE_URL", "VORLIX_RESOURCES_DIR" })
        environment.remove(QString::fromLatin1(variable));
    return environment;
}

// Ends a started program: asked first, then made to.
inline void stopProgram(QProcess& program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

// Stops the program when the scope ends, however the test left it.
class StoppedAtEnd {
public:
    explicit StoppedAtEnd(QProcess& program) : m_program(program) { }
    ~StoppedAtEnd() { stopProgram(m_program); }
    StoppedAtEnd(const StoppedAtEnd&) = delete;
    StoppedAtEnd& operator=(const StoppedAtEnd&) = delete;

private:
    QProcess& m_program;
};

// What every thread of a running program is doing, on the test's standard error, when a
// debugger is at hand: a start that never paints says where it stopped.
inline void printStacks(qint64 pid)
{
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::ForwardedChannels);
    debugger.start(QStringLiteral("gdb"), { QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
                                              QStringLiteral("-ex"), QStringLiteral("thread apply all bt 40") });
    if (debugger.waitForStarted(5000))
        debugger.waitForFinished(60000);
}

// Starts the program and waits until it reports its first painted frame, on the descriptor
// VORLIX_REPORT_FIRST_PAINT_FD names: false when it ends or a minute passes before that (its
// threads' stacks are printed then). Its standard error is the test's.
inline bool startUntilFirstPaint(
    QProcess& program, const QString& path, QProcessEnvironment environment, const QStringList& arguments = {})
{
    environment.insert(QStringLiteral("VORLIX_REPORT_FIRST_PAINT_FD"), QStringLiteral("3"));
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The copy on descriptor 3 is the one the program keeps (dup2 clears close-on-exec).
    program.setChildProcessModifier([writer = report[1]] { ::dup2(writer, 3); });
    program.start(path, arguments);
    ::close(report[1]);
    std::string said;
    if (program.waitForStarted(10000)) {
        pollfd wait { report[0], POLLIN, 0 };
        while (said.find('\n') == std::string::npos && ::poll(&wait, 1, 60'000) > 0) {
            char buffer[64];
            const ssize_t n = ::read(report[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said.append(buffer, std::size_t(n));
        }
    }
    ::close(report[0]);
    if (said.starts_with("painted "))
        return true;
    if (program.state() == QProcess::Running)
        printStacks(program.processId());
    return false;
}

// The files the process has mapped (its libraries among them).
inline std::set<std::string> mappedFiles(qint64 pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> loaded;
    for (std::string line; std::getline(maps, line);)
        if (const auto slash = line.find('/'); slash != std::string::npos)
            loaded.insert(line.substr(slash));
    return loaded;
}

} // namespace vorlix::test
