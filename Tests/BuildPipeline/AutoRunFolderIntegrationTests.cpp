#include "AutoRunFixture.h"
#include "BuildRequests.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>

namespace vorlix::test {
namespace {

using namespace std::chrono_literals;

// A folder watched on disk by the directory monitor, with the delay on a manual clock.
TEST(AutoRunFolderIntegrationTest, ChangesOnDiskGiveOneRequestToBuildTheWatchedFolder)
{
    DrainEventsAtEnd drain;
    const std::filesystem::path folder = std::filesystem::path(QDir::homePath().toStdString()) / "Projects" / "App";
    std::filesystem::create_directories(folder / "Sources");
    ManualClock clock;
    int identity = 0;
    const DirectoryAutoRunSource source { DirectoryAutoRunSource::ID::of(&identity), folder, [folder] { return folderChanges(folder); } };
    auto monitor = AutoRunMonitor::make(AutoRunSource(source), BuildSettings::Source::directory(folder), sampleBuildProject(), clock);
    StreamCollector<AutoRunMonitor::RunRequest> requests(std::move(monitor->runs()));
    drainEvents();
    EXPECT_FALSE(monitor->hasPendingRun());

    writeFile(folder / "Sources" / "App.swift", "struct App {}\n");
    ASSERT_TRUE(spinUntil([&] { return monitor->hasPendingRun(); }));
    // A report of the write that comes late only moves the deadline: the half second is given
    // again until the request is out.
    ASSERT_TRUE(spinUntil([&] {
        clock.advance(500ms);
        drainEvents();
        return !requests.elements.empty();
    }));
    ASSERT_EQ(requests.elements.size(), 1u);
    EXPECT_EQ(requests.elements.front().source, BuildSettings::Source::directory(folder));
    EXPECT_EQ(requests.elements.front().trigger, RunTrigger::autoRun);
}

} // namespace
} // namespace vorlix::test
