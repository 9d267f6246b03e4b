/*
 * Runs project file trashing and the live folder watch against real temporary folders. Trashing is
 * checked by what is left on disk, the watch by awaiting events from two streams on the same
 * folder.
 */
#include "AppServerTestSupport.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "Base/Async/Sleep.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fstream>

namespace vorlix {
namespace {

using test::awaitTask;

TEST(AppServerFiles, TrashingSkipsWhatCannotMoveAndMovesTheRest)
{
    const auto project = test::temporaryRoot() / "project";
    std::filesystem::create_directories(project / "Views");
    std::ofstream(project / "a.swift") << "a";
    std::ofstream(project / "Views" / "b.swift") << "b";
    // The missing file comes first, so stopping at the first failure would leave both others in
    // place.
    AgentProjectGitRepository::trashFiles({ ProjectFilePath("gone.swift"), ProjectFilePath("a.swift"), ProjectFilePath("Views/b.swift") }, project);
    EXPECT_FALSE(std::filesystem::exists(project / "a.swift"));
    EXPECT_FALSE(std::filesystem::exists(project / "Views" / "b.swift"));
    // Only the listed files go; the folder stays although it is now empty.
    EXPECT_TRUE(std::filesystem::exists(project / "Views"));
}

TEST(AppServerEnvironmentIntegration, TwoWatchesOfOneFolderAreIndependent)
{
    const auto folder = test::temporaryRoot() / "watched";
    std::filesystem::create_directories(folder);
    const auto environment = AppServerEnvironment::live();
    auto first = environment.directoryEvents(folder);
    // Both watches are opened before the first write, so each can see it.
    auto second = environment.directoryEvents(folder);
    std::ofstream(folder / "a.txt") << "a";
    EXPECT_TRUE(awaitTask(first.next()));
    EXPECT_TRUE(awaitTask(second.next()));
    // Ending one stream must not end the other, which still has to deliver an event.
    first.cancel();
    std::ofstream(folder / "b.txt") << "b";
    EXPECT_TRUE(awaitTask(second.next()));
    // The readers end through the event loop once their consumers are gone.
    second.cancel();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace vorlix
