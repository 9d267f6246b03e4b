// Opening a project window for an agent project whose 1,000 turns the controller already holds,
// against building the transcript pane alone over the same turns (within 1.3x): the window's
// split view, version-history layer and editor connections add no work per turn. Each iteration
// builds, shows and lays out the view, lets the event loop run what that queued, and drops it.
#include "BenchRatio.h"

#include "App/ProjectWindow/LoggedInView.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/TranscriptView.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Service/Session/Session.h"

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

namespace vorlix {
namespace {

const AgentProject::ID projectID("bench-project");

// A server that is never reached: the controller answers from what it already holds.
class UnreachableClient final : public AppClient {
public:
    Task<std::shared_ptr<AppServerConnection>> connect(std::stop_token) override
    {
        throw GenericError("unreachable");
        co_return std::shared_ptr<AppServerConnection> {};
    }
    std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID&) const override { return std::nullopt; }
};

// The controller with the project's transcript of `turns` prompts, each answered, already
// observed by another window, so that opening one more subscribes nothing.
struct KnownProject {
    explicit KnownProject(int turns)
    {
        controller = AgentProjectController::make(std::make_shared<UnreachableClient>(), std::nullopt);
        while (!controller->hasCompletedInitialLoad.value())
            QApplication::processEvents();
        auto state = std::make_shared<AgentProjectState>();
        state->projectName.set("Bench");
        state->editorObservationCount.set(1);
        auto transcript = std::make_shared<Subscription<TranscriptSubscription>>(TranscriptSubscription { projectID }, SubscriptionID());
        transcript->updateState([&](TranscriptSubscription::State& shown) {
            std::vector<AppServerTranscriptMessage> messages;
            for (int i = 0; i < turns; ++i) {
                const std::string turn = "turn-" + std::to_string(i);
                std::string answer = "The list keeps its row heights cached and";
                for (int word = 0; word < 30; ++word)
                    answer += " streams";
                messages.emplace_back(turn, AIMessage::Role::user, std::vector { AIMessage::ContentBlock::text("Make the list scroll faster, please") }, false, false);
                messages.emplace_back(turn + "-answer", AIMessage::Role::assistant, std::vector { AIMessage::ContentBlock::text(answer + ".") }, true, false);
            }
            shown.messages.assign(std::move(messages));
            shown.hasReceivedSnapshot = true;
        });
        state->transcriptSubscription.set(transcript);
        controller->statesByID.mutate([&](auto& states) { states.emplace(projectID, state); });
        manager = ProjectStateManager::make(controller);
        User user;
        user.id = User::ID("u1");
        user.email = "ada@example.com";
        session = std::make_unique<VorlixClient::Session>(client, "token", user);
    }

    VorlixClient client { VorlixClientEnvironment::local, AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;
    AppStateManager app { UserDefaults::makeInMemory() };
    std::shared_ptr<AgentProjectController> controller;
    std::shared_ptr<ProjectStateManager> manager;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::makeInMemory();
    Observable<OpenProject> shown { OpenProject::existing(ProjectReference(projectID)) };
    Observable<std::optional<std::string>> restoreTitle;
};

template<class Make>
void openAndDrop(benchmark::State& state, Make make)
{
    for (auto _ : state) {
        std::unique_ptr<QWidget> view = make();
        view->resize(1200, 720);
        view->show();
        QApplication::processEvents();
        view.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

void BM_Baseline_TranscriptPane1000Turns(benchmark::State& state)
{
    KnownProject project(1000);
    openAndDrop(state, [&] {
        return std::make_unique<TranscriptView>(Binding<OpenProject>::of(project.shown), Binding<std::optional<std::string>>::of(project.restoreTitle),
            InputField::Services { project.manager, &project.app, project.session.get() }, project.defaults);
    });
}

void BM_ProjectWindow1000Turns(benchmark::State& state)
{
    KnownProject project(1000);
    openAndDrop(state, [&] {
        return std::make_unique<LoggedInView>(Binding<OpenProject>::of(project.shown),
            LoggedInView::Services { project.manager, &project.app, project.session.get(), project.defaults });
    });
    state.counters["observers"] = static_cast<double>(project.controller->projectList().state(projectID)->editorObservationCount.value());
}

BENCHMARK(BM_Baseline_TranscriptPane1000Turns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectWindow1000Turns)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_ProjectWindow1000Turns", "BM_Baseline_TranscriptPane1000Turns", 1.0 / 1.3);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
