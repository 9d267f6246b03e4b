#include "Net/Reachability/NetworkPathMonitor.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

namespace vorlix::networkPathMonitorIntegrationTests {

// The owner starts the monitor while it is still building itself: the first report comes
// from the event loop, never from inside start(), and comes whether or not the system can
// tell reachability.
TEST(NetworkPathMonitor, TheSystemMonitorReportsFromTheEventLoopNotInsideStart)
{
    const test::DrainEventsAtEnd drain;
    auto monitor = NetworkPathMonitor::system();
    int reports = 0;
    monitor->start([&](bool) { ++reports; });
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(test::spinUntil([&] { return reports >= 1; }));
}

} // namespace vorlix::networkPathMonitorIntegrationTests
