#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Work a test's objects ended as they went (a background loop told to finish, a deferred
// delete) runs on the event loop; it gets its turns before the next test starts, so it neither
// leaks into that test nor shows as a leak when a test runs alone.
class DrainEventsListener final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { vorlix::test::drainEvents(); }
};

} // namespace

// The application a test binary runs in. A binary that shows widgets links its own definition,
// which makes a QApplication.
[[gnu::weak]] std::unique_ptr<QCoreApplication> vorlixMakeTestApplication(int& argc, char** argv)
{
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Every test binary runs inside a Qt application (one event loop, as in the app) and gets a
// private HOME and XDG folders for each test, so nothing reads or writes the real user's files.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    const auto app = vorlixMakeTestApplication(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new vorlix::test::TemporaryHomeListener);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainEventsListener);
    return RUN_ALL_TESTS();
}
