// The console on a real X server over a real run on this Mac: a folder whose Swift source holds
// "#error" is built by the stand-in xcodebuild and fails, the console opens itself with the
// diagnostic; fixed, the app runs and what it prints appears. The window is kept as a picture.
#include "App/Console/ConsolePanel.h"
#include "App/Console/ConsolePanelContentView.h"
#include "App/State/ProjectWindowEnvironment.h"
#include "Base/Async/Clock.h"
#include "BuildPipeline/BuildRequests.h"
#include "Foundation/Git/GitRepository.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;

// Takes a small Mac app through a failing run and then a good one, and checks what the console
// panel shows after each. The project is written to a folder, committed to git and given to a
// MacPreviewController as a directory source; the panel reaches that controller through the shared
// environment. Delayed work follows the sandbox's clock, which the polling helper moves forward.
// The panel is shown, closed and on another source, before the run begins, so its opening and its
// switch to the Mac can be seen to come from the run.
const char* const broken = "#error(\"the greeting is not written yet\")\nfunc start() {\n    print(\"never\")\n}\n";
// Prints two lines so that the test can wait for the second and then expect the first to be there
// already.
const char* const fixed = "func start() {\n    print(\"hello from the Mac\")\n    print(\"second line\")\n}\n";

// A committed Mac project of one Swift file.
fs::path writeMacProject(const fs::path& folder)
{
    // Starts from the broken source, so the first build fails. The third platform flag is the
    // Mac's, and the test gives its BuildProject the same four flags.
    const BaseProject project("Greeting", std::nullopt, "1.0", "1", "app.vorlix.greeting", {}, "14.0", std::nullopt, std::nullopt,
        { BaseProject::File { "App/GreetingApp.swift", broken } }, SupportedPlatforms(false, false, true, false), {});
    fs::create_directories(folder);
    project.write(folder);
    for (const auto& file : project.files)
        file.write(folder);
    const GitRepository repository(folder);
    // The order matters: git needs a name and email before it commits, which a machine without a
    // global identity would lack, and only added files are committed. Signing is disabled so that
    // a user's global signing setting cannot interfere.
    awaitTask(repository.initializeRepository());
    awaitTask(repository.setUserIdentity("Test", "test@example.com"));
    awaitTask(repository.add({ "." }));
    awaitTask(repository.commit("Initial", false, GitRepository::GPGSign::disabled));
    return folder;
}

TEST(ConsoleRunWindow, AFailedBuildOpensTheConsoleAndTheFixedAppsLinesFollow)
{
    test::SimulatorSandbox sandbox;
    // Awaited before the clock is overridden, so it does not depend on anyone moving the sandbox's
    // clock.
    awaitTask(DeveloperDirectory::developerDirectoryPath(true));
    // The run's log lines reach the group a moment after they are printed, on the sandbox's clock.
    const Clock::Override useClock(sandbox.clock());
    // Moves the clock by 100 ms before each look, so delayed work falls due while the test waits.
    // Ten polls make one second on that clock, however quickly they run.
    const auto spin = [&](auto done, std::chrono::milliseconds deadline) {
        return test::spinUntil(
            [&] {
                sandbox.clock().advance(100ms);
                return done();
            },
            deadline);
    };
    const fs::path folder = writeMacProject(sandbox.root() / "Greeting");

    auto environment = std::make_shared<ProjectWindowEnvironment>();
    // Starts on a source other than the Mac, so the later check proves that the failed run
    // switched it.
    Observable<ConsoleSource::ID> selected { ConsoleSource::ID::embedded };
    environment->setSelectedSourceID(Binding<ConsoleSource::ID>::of(selected));
    Observable<bool> expanded { false };
    Observable<double> height { ConsolePanel::defaultHeight };
    // Declared after the observables, so the window and the panel it owns are destroyed while the
    // bindings still refer to live values.
    QWidget window;
    window.resize(760, 520);
    auto* panel
        = new ConsolePanel(new QWidget, nullptr, Binding<bool>::of(expanded), Binding<double>::of(height), {}, environment, &window);
    panel->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto group = std::make_shared<MacPreviewController>(nullptr, MacRunDestination {});
    environment->macPreviewController.set(group);
    // Only the address matters: it serves as the source's identity.
    int identity = 0;
    // Nothing is sent on this stream, so the second run comes from requestRun and not from a
    // reported change.
    auto [changes, changesContinuation] = AsyncStream<AutoRunChange>::makeStream();
    // The lambda moves the stream out of this holder, so it can be handed over only once.
    auto pending = std::make_shared<std::optional<AsyncStream<AutoRunChange>>>(std::move(changes));
    BuildProject project = test::sampleBuildProject();
    project.supportedPlatforms = SupportedPlatforms(false, false, true, false);
    group->setAutoRunSource(AutoRunSource(DirectoryAutoRunSource {
                                DirectoryAutoRunSource::ID::of(&identity), folder, [pending] { return std::move(**pending); } }),
        project);
    group->appear(true);

    const auto shown = [&] { return panel->contentView()->shownText().toStdString(); };
    ASSERT_TRUE(spin([&] { return group->status().value().isBuildError(); }, 120s))
        << rawValue(group->status().value().statusCase()) << " " << group->status().value().errorMessage().value_or("");
    // The status and the panel change separately, so the opening gets a wait of its own.
    ASSERT_TRUE(spin([&] { return expanded.value(); }, 10s)) << "the failed build opens the console";
    EXPECT_EQ(selected.value(), ConsoleSource::ID::mac);
    EXPECT_NE(shown().find("error: the greeting is not written yet"), std::string::npos) << shown();

    // The temporary stream closes at the end of this statement, so the file is complete before the
    // run is requested. The change is not committed; the run has to build the folder as it stands.
    std::ofstream(folder / "App" / "GreetingApp.swift", std::ios::trunc) << fixed;
    awaitTask(group->requestRun(), 120s);
    EXPECT_TRUE(spin([&] { return shown().find("second line") != std::string::npos; }, 120s))
        << rawValue(group->status().value().statusCase()) << " " << shown();
    EXPECT_NE(shown().find("hello from the Mac"), std::string::npos);
    EXPECT_EQ(shown().find("error:"), std::string::npos) << "a run shows its logs, not the old build";

    // Lets pending events run, so the picture shows the latest lines.
    QTest::qWait(0);
    const QImage picture = window.grab().toImage();
    const QString screenshots = QStringLiteral(VORLIX_SCREENSHOT_DIR);
    QDir().mkpath(screenshots);
    const QString path = screenshots + QStringLiteral("/console-mac-run.png");
    ASSERT_TRUE(picture.save(path));
    std::cout << "Screenshot: " << path.toStdString() << '\n';

    // The source is taken away first and the stop is awaited, so the run has ended before the
    // sandbox goes out of scope.
    group->setAutoRunSource(std::nullopt, std::nullopt);
    awaitTask(group->stop(), 60s);
}

} // namespace
} // namespace vorlix
