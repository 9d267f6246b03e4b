#include "Support/TestRunner.h"

#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace vorlix::test {

namespace {

// Work a test's objects ended as they went (a background loop told to finish, a deferred
// delete) runs on the event loop; it gets its turns before the next test starts, so it neither
// leaks into that test nor shows as a leak when a test runs alone.
class DrainEventsListener final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { drainEvents(); }
};

} // namespace

void choosePlatform()
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
}

int runAllTests(int& argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TemporaryHomeListener);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainEventsListener);
    return RUN_ALL_TESTS();
}

} // namespace vorlix::test
