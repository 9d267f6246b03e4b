// A state change in a project window showing 1,000 turns, with the menu bar rebuilding the
// window's bundles and its menus after each change, against the same window and menu bar with
// nothing rebuilding them (within 1.1x): bundles are plain values built from state in memory,
// and building them and the menus on every change must cost next to nothing beside what the
// window itself does. Each iteration edits the project's draft (as a keystroke does) and lets
// the event loop run what that queued.
#include "BenchRatio.h"
#include "BenchTranscript.h"

#include "App/Menus/MenuCommands.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/TranscriptView.h"
#include "Service/Session/Session.h"

#include <QApplication>

#include <memory>
#include <string>

namespace vorlix {
namespace {

const ClassicProjectID projectID("bench-project");

struct ProjectWindow {
    explicit ProjectWindow(int turns, bool rebuildingMenus)
    {
        User user;
        user.id = User::ID("u1");
        user.email = "ada@example.com";
        session = std::make_unique<VorlixClient::Session>(client, "token", user);
        bench::storeClassicTurns(*session, projectID, turns);
        manager = ProjectStateManager::make(nullptr);
        view = std::make_unique<LoggedInView>(Binding<OpenProject>::of(shown), LoggedInView::Services { manager, &app, session.get(), UserDefaults::makeInMemory() });
        VorlixCommands::Environment environment;
        environment.client = &client;
        environment.appStateManager = &app;
        menus = std::make_unique<MenuCommands>(std::move(environment));
        menus->install(*view);
        view->resize(1200, 800);
        view->show();
        view->activateWindow();
        QApplication::processEvents();
        auto* transcript = view->transcript();
        while (transcript->historyLoadLimit() < turns)
            transcript->handle(TranscriptAction { TranscriptAction::LoadMoreHistory {} });
        QApplication::processEvents();
        // The drawn bar stays in the window; only what keeps it up to date goes.
        if (!rebuildingMenus)
            menus.reset();
    }

    void changeState(int i)
    {
        manager->state(shown.value())->message.set(i % 2 ? "Make the header stay in view" : "Make the header stay in view while");
        QApplication::processEvents();
    }

    VorlixClient client { VorlixClientEnvironment::local, AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;
    AppStateManager app { UserDefaults::makeInMemory() };
    std::shared_ptr<ProjectStateManager> manager;
    Observable<OpenProject> shown { OpenProject::existing(ProjectReference(projectID)) };
    std::unique_ptr<LoggedInView> view;
    std::unique_ptr<MenuCommands> menus;
};

void BM_Baseline_StateChangeNotRebuildingMenus1000Turns(benchmark::State& state)
{
    ProjectWindow window(1000, false);
    int i = 0;
    for (auto _ : state)
        window.changeState(++i);
}

void BM_StateChangeRebuildingMenuBundles1000Turns(benchmark::State& state)
{
    ProjectWindow window(1000, true);
    int i = 0;
    for (auto _ : state)
        window.changeState(++i);
    // 1 when the menus were built for this window (it is the one in front) at every change.
    state.counters["inFront"] = QApplication::activeWindow() == window.view.get() ? 1 : 0;
    // 1 when the last build read the window's bundle (its draft can be sent).
    const auto built = window.menus->commands().menus();
    const MenuItem* send = findMenuItem(built, "edit.sendMessage");
    state.counters["bundleRead"] = send && send->isEnabled ? 1 : 0;
}

BENCHMARK(BM_Baseline_StateChangeNotRebuildingMenus1000Turns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StateChangeRebuildingMenuBundles1000Turns)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_StateChangeRebuildingMenuBundles1000Turns", "BM_Baseline_StateChangeNotRebuildingMenus1000Turns", 1.0 / 1.1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
