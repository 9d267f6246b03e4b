#include "Support/TestRunner.h"

#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace vorlix::test {

// Written by the build (Tests/Support/CMakeLists.txt).
extern const char* const testFontsConfiguration;

namespace {

// Work a test's objects ended as they went (a background loop told to finish, a deferred
// delete, a job on the worker pool whose awaiter was let go) runs on the event loop; it gets
// its turns before the next test starts, so it neither leaks into that test nor shows as a leak
// when a test runs alone. A job still running, or a child process the test's work started, is
// waited for a while: its end resumes a coroutine on this thread, which may start the next one.
// Children that live as long as their owner (the web engine's helpers) only cost the bound.
class DrainEventsListener final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            drainEvents();
            const bool pool = QThreadPool::globalInstance()->activeThreadCount() != 0;
            const bool children = hasChildProcesses();
            if (!pool && !children)
                break;
            if (std::chrono::steady_clock::now() >= end) {
                std::fprintf(stderr, "%s.%s left running:%s%s\n", test.test_suite_name(), test.name(), pool ? " worker-pool job" : "",
                    children ? " child process" : "");
                break;
            }
            QThread::msleep(2);
        }
        drainEvents();
    }
};

} // namespace

void choosePlatform()
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    // Text is drawn with the fonts the project installs, whatever else the machine has, so that
    // pictures and measured heights are the same everywhere; the processes tests start inherit it.
    qputenv("FONTCONFIG_FILE", QByteArray(testFontsConfiguration));
}

int runAllTests(int& argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TemporaryHomeListener);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainEventsListener);
    return RUN_ALL_TESTS();
}

} // namespace vorlix::test
