/*
 * Runs a shell that starts a sleep in the background, ends the shell in one of two ways and checks
 * that the sleep ends with it. The shell writes the sleep's process ID to a file, and the test
 * reads it to follow that grandchild through /proc.
 */
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"
#include "Support/Files.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vorlix;
using test::awaitTask;

namespace {

using test::readFile;

// Gone, or a zombie nobody reaps in a container without an init.
bool hasEnded(pid_t pid)
{
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in brackets and may contain ")" itself, so the last one is taken;
    // the state letter follows two characters later.
    auto close = stat.rfind(')');
    return stat.empty() || close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

bool waitUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000)
            return false;
        // Keeps Qt events flowing while polling, so that work which depends on the event loop can
        // go on.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace

// A child that starts a program of its own and waits for it, stopped, then killed outright.
TEST(ProcessGroupIntegration, EndingTheChildEndsWhatItStarted)
{
    struct Case {
        std::string name;
        std::function<void(Process&)> end;
    };
    const std::vector<Case> cases {
        { "stopped wait",
            [](Process& process) {
                std::stop_source source;
                auto waiting = process.wait(source.get_token());
                source.request_stop();
                EXPECT_THROW(awaitTask(std::move(waiting)), CancelledError);
            } },
        { "kill",
            [](Process& process) {
                process.kill();
                awaitTask(process.wait());
            } },
    };
    for (const auto& c : cases) {
        auto pidFile = test::temporaryRoot() / ("grandchild-" + std::to_string(&c - cases.data()));
        auto process = Process::start({
            .arguments = { "/bin/sh", "-c", "sleep 60 & echo $! > '" + pidFile.string() + "'; wait" },
            .ownProcessGroup = true,
        });
        // The trailing newline shows that echo has written the whole number, so a missing or
        // partial ID is not parsed.
        ASSERT_TRUE(waitUntil([&] { return readFile(pidFile).ends_with("\n"); })) << c.name;
        auto grandchild = static_cast<pid_t>(std::stol(readFile(pidFile)));
        c.end(*process);
        EXPECT_TRUE(waitUntil([&] { return hasEnded(grandchild); })) << c.name;
    }
}
