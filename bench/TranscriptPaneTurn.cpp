// A turn as the transcript pane of an agent project shows it, through its controller's
// transcript: Return in the composer until the pending message is painted, with 1,000 turns shown
// against none (within 1.5x), and one streamed update of the newest answer until it is painted,
// with 1,000 turns against 15 (within 2x). The connection takes every request and answers none,
// so what is measured is the window's own path.
#include "BenchNoServer.h"
#include "BenchRatio.h"
#include "BenchTranscriptPane.h"

#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/TranscriptView.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "Service/Session/Session.h"
#include "Transcript/List/TranscriptCollectionView.h"
#include "Transcript/List/TranscriptList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {
namespace {

// The subscription, the controller's map and the opened project all use this one id, which is what
// ties the pane to the transcript filled here.
const AgentProject::ID projectID("bench-project");

// Appends the same word `words` times to a fixed opening, so answerOf(30) and answerOf(31) differ
// by one word.
std::string answerOf(std::size_t words)
{
    std::string text = "The list keeps its row heights cached and";
    for (std::size_t i = 0; i < words; ++i)
        text += " streams";
    return text + ".";
}

AppServerTranscriptMessage message(const std::string& id, AIMessage::Role role, const std::string& text, bool streaming)
{
    return AppServerTranscriptMessage(id, role, { AIMessage::ContentBlock::text(text) }, !streaming, streaming);
}

// An agent project's pane over `turns` answered prompts, the newest answer still arriving.
struct AgentPane {
    // The transcript is filled and entered in the controller's map before the view is made, so the
    // pane opens on its turns. With 0 turns the transcript is empty but still counts as received.
    explicit AgentPane(int turns)
    {
        User user;
        user.id = User::ID("u1");
        user.email = "ada@example.com";
        session = std::make_unique<VorlixClient::Session>(client, "token", user);
        controller = AgentProjectController::make(std::make_shared<bench::NoServer>(), std::nullopt);
        QApplication::processEvents();
        // The connection reads the first half of the pair. The second is kept in m_incoming, which
        // yields no event and ends the stream in the destructor.
        auto incoming = AsyncStream<AppServerEvent>::makeStream();
        m_incoming.emplace(std::move(incoming.second));
        controller->connection.set(AppServerConnection::make(
            std::move(incoming.first), [](AppServerClientMessage, std::stop_token) -> Task<> { co_return; }, []() -> Task<> { co_return; }));

        transcript = std::make_shared<Subscription<TranscriptSubscription>>(TranscriptSubscription { projectID }, SubscriptionID());
        std::vector<AppServerTranscriptMessage> messages;
        for (int i = 0; i < turns; ++i) {
            const std::string turn = "turn-" + std::to_string(i);
            // With 15 turns this is true for i = 14 only: that answer has 30 repeated words and is
            // still streaming, while the other 14 have 40 and are finished.
            const bool newest = i + 1 == turns;
            messages.push_back(message(turn, AIMessage::Role::user, "Make the list scroll faster, please", false));
            messages.push_back(message(turn + "-answer", AIMessage::Role::assistant, answerOf(newest ? 30 : 40), newest));
        }
        transcript->updateState([&](TranscriptSubscription::State& shown) {
            shown.messages.assign(std::move(messages));
            shown.hasReceivedSnapshot = true;
        });
        projectState = std::make_shared<AgentProjectState>();
        projectState->transcriptSubscription.set(transcript);
        controller->statesByID.mutate([&](auto& states) { states.emplace(projectID, projectState); });

        manager = ProjectStateManager::make(controller);
        // The services hold plain pointers to app and session, so both members have to outlive the
        // view.
        view = bench::showTranscriptPane(shown, restoreTitle, InputField::Services { manager, &app, session.get() }, turns);
        // Focus is settled here, ahead of the timed loops.
        view->composer()->editor()->setFocus();
        QApplication::processEvents();
    }

    // The view goes before the manager it was given. Events are then run once more after the
    // stream is finished, while the controller and the other members still exist.
    ~AgentPane()
    {
        view.reset();
        manager.reset();
        m_incoming->finish();
        QApplication::processEvents();
    }

    // Read from the view's list and not from the transcript, so a change counts only once it has
    // reached the view.
    std::size_t shownTurns() const { return view->listContent().history.size(); }

    // Replaces the newest answer's text, as one streamed event does.
    void stream(const std::string& text)
    {
        // Reusing the last message's id makes this a replacement and not an addition. The
        // transcript must hold at least one message, since back() needs one.
        transcript->updateState([&](TranscriptSubscription::State& shown) {
            shown.messages.upsert(message(shown.messages.items().back().id, AIMessage::Role::assistant, text, true));
        });
    }

    // Runs what the change queued and paints the list now.
    void paint()
    {
        QApplication::processEvents();
        // repaint() paints before it returns, where update() would only schedule it, so the
        // painting falls inside the caller's timing.
        view->list()->collectionView()->viewport()->repaint();
    }

    // Declared ahead of session, which is built from it: members are destroyed in reverse order,
    // so the client goes later.
    VorlixClient client { VorlixClientEnvironment::local, AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;
    AppStateManager app { UserDefaults::makeInMemory() };
    std::shared_ptr<AgentProjectController> controller;
    std::shared_ptr<Subscription<TranscriptSubscription>> transcript;
    std::shared_ptr<AgentProjectState> projectState;
    std::shared_ptr<ProjectStateManager> manager;
    Observable<OpenProject> shown { OpenProject::existing(ProjectReference(projectID)) };
    Observable<std::optional<std::string>> restoreTitle;
    std::unique_ptr<TranscriptView> view;

private:
    std::optional<AsyncStream<AppServerEvent>::Continuation> m_incoming;
};

// sendEvent delivers directly, so the handlers have returned when this does, and the events can
// live on the stack.
void pressReturn(QWidget* target)
{
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(target, &up);
}

// Filling the composer and clearing the pending message happen with the timer paused. What is
// timed is the key press, the queued work it causes, the paint and the cheap check of the count.
void returnToPendingPainted(benchmark::State& state, int turns)
{
    AgentPane pane(turns);
    const std::size_t before = pane.shownTurns();
    for (auto _ : state) {
        state.PauseTiming();
        pane.view->composer()->editor()->setPlainText(QStringLiteral("Keep the header in view"));
        QApplication::processEvents();
        state.ResumeTiming();
        pressReturn(pane.view->composer()->editor());
        pane.paint();
        // The pending message has to add exactly one entry: from 0 shown to 1, for example.
        // Otherwise the run ends with an error instead of reporting the time of a send that showed
        // nothing.
        if (pane.shownTurns() != before + 1) {
            state.SkipWithError("the pending message was not shown");
            break;
        }
        state.PauseTiming();
        // Never answered: the next Return starts from the same transcript.
        pane.projectState->pendingUserMessageText.set(std::nullopt);
        // Lets the view drop the pending entry off the clock, so the next pass starts from
        // `before` entries again.
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["turns"] = static_cast<double>(before);
}

void BM_Baseline_ReturnToPendingPaintedNoTurns(benchmark::State& state)
{
    returnToPendingPainted(state, 0);
}

void BM_ReturnToPendingPainted1000Turns(benchmark::State& state)
{
    returnToPendingPainted(state, 1000);
}

// The two texts alternate, so each update changes the answer by one word and the answer doesn't
// grow with the number of iterations.
void streamedUpdatePainted(benchmark::State& state, int turns)
{
    AgentPane pane(turns);
    const std::string texts[2] = { answerOf(30), answerOf(31) };
    // The pane opens with answerOf(30) as its newest answer, so starting at index 1 makes the
    // first update a real change too.
    std::size_t next = 1;
    for (auto _ : state) {
        pane.stream(texts[next]);
        pane.paint();
        next = 1 - next;
    }
    state.counters["turns"] = static_cast<double>(pane.shownTurns());
}

void BM_Baseline_StreamedUpdatePainted15Turns(benchmark::State& state)
{
    streamedUpdatePainted(state, 15);
}

void BM_StreamedUpdatePainted1000Turns(benchmark::State& state)
{
    streamedUpdatePainted(state, 1000);
}

// Registered inside the namespace, so the names are the bare function names that the ratio targets
// use.
BENCHMARK(BM_Baseline_ReturnToPendingPaintedNoTurns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReturnToPendingPainted1000Turns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_StreamedUpdatePainted15Turns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamedUpdatePainted1000Turns)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

// The target is the baseline's time over the measured one: if the empty pane takes 100
// microseconds, 1,000 turns may take 150.
VORLIX_BENCH_RATIO_TARGET("BM_ReturnToPendingPainted1000Turns", "BM_Baseline_ReturnToPendingPaintedNoTurns", 1.0 / 1.5);
// Here the ratio is 0.5, so 100 microseconds at 15 turns allows 200 at 1,000.
VORLIX_BENCH_RATIO_TARGET("BM_StreamedUpdatePainted1000Turns", "BM_Baseline_StreamedUpdatePainted15Turns", 1.0 / 2.0);

int main(int argc, char** argv)
{
    // Has to come before QApplication is constructed, because that is when Qt picks its platform
    // plugin. With "offscreen" the widgets need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
