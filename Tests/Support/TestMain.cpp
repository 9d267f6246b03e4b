#include "Support/TemporaryHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test binary runs inside a Qt application (one event loop, as in the app) and gets a
// private HOME and XDG folders for each test, so nothing reads or writes the real user's files.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new vorlix::test::TemporaryHomeListener);
    return RUN_ALL_TESTS();
}
