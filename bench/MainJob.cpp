// The main job as a user waits for it: on the new-project screen with "A tip calculator" typed,
// from the Return key to the first frame of the built app in the app-preview pane; the app in
// this process as the program runs it (a fresh home whose keyring holds the session, the local
// service with its scripted model, the pinned Claude Code, the stand-in Xcode and simulators).
// Against the same steps run back to back without the app: Claude Code with the command line,
// environment and MCP configuration the app's agent session gave it, the same prompt, in a copy
// of the same scaffold; the stand-in xcodebuild with the arguments the app's build gave it;
// simctl boot, install and launch; the launched app's first frame on the display, seen through
// the same framework callbacks the pane uses; the Xcode project is made from the project's
// description first, as every build makes it. Target: within 2.2 times the baseline, as the
// median of pairs of runs, one of each side, interleaved. The app
// does more than the steps, in an order it must keep: after the agent's answer a query for the
// commit's title, the commit and its push, and only then the auto-run's half-second wait. The
// title query's program may start earlier, while the agent works: only its question waits for
// the answer.
//
// Where it stands on the shared 15-core machine, otherwise quiet (nine pairs a run): idle 3.11x
// and 3.16x (app 1.16 s, baseline 0.370 s, single pairs from 3.01x to 3.30x); beside 8 busy
// processes 3.10x and 3.20x (pairs from 2.76x to 3.33x). Earlier, beside the builds of other
// work (load 9 to 19), it read 2.78x to 2.98x against a baseline of 0.455 to 0.510 s. Not
// within 2.2x, and not reachable in the order the app keeps. Of an idle run's 1.16 s:
// - 0.08 s before the agent's program starts: the project's creation, then the project
//   window's content subscription, which the turn's message waits behind on the same
//   connection, then the turn's own set-up, whose sync of the repository comes before the
//   agent is made;
// - 0.26 s to the agent's answer (the baseline's whole turn, the program's start included,
//   takes 0.225 s);
// - 0.21 s to the title, the commit and its push;
// - the half-second wait: the build source and the platforms are found in 1 ms before it
//   starts, and the build starts within the millisecond it ends;
// - 0.05 s to the build (the project's generation, the build's cache key, xcodebuild);
// - 0.05 s from the slot's run to the pane's frame: the boot wait and the home screen 6 ms,
//   then install and launch, as long as the baseline's from its boot to its frame (0.049 s),
//   the frame painted as it comes.
// The wait and the commit's chain alone are 0.72 s, 1.9 times this baseline. With no creation,
// the baseline's turn, no commit's chain and this build, the floor would be 0.825 s, 2.23x. The
// half second does not scale with the machine: the faster the baseline runs, the larger its
// share of the ratio.
//
// A frame shows the app when its title line holds the app's name: the stand-in runtime draws
// an app's name there and the home screen's icons in the same rows. The counters are the times
// at which each side reached its steps, in seconds from its start (the Return key, for the
// app): where the rest of the time goes. The app's are read from its own state as it goes.
//
// A first, untimed run of the app learns what the baseline replays (the agent's parameters, the
// scaffold the agent found, the tools' invocations) and warms the caches both sides read. Every
// run starts from the same state: no simulator booted, the devices of the preview pool erased.
// Needs an X display (DISPLAY), dbus-daemon, gnome-keyring-daemon and secret-tool, and the agents
// that scripts/setup installs.
#include "AI/ClaudeCode/CLIUserMessage.h"
#include "AI/ClaudeCode/ClaudeLaunch.h"
#include "App/Composer/InputField.h"
#include "App/Entry/ProgramIdentity.h"
#include "App/Entry/ServiceOverride.h"
#include "App/Entry/VorlixApp.h"
#include "App/Home/HomeView.h"
#include "App/Home/HomeWindowContent.h"
#include "App/NewProject/NewProjectView.h"
#include "App/Preview/AgentSimulatorContent.h"
#include "App/Preview/VorlixSimulatorView.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/ProjectWindow.h"
#include "App/State/AppStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Server/AgentProvisioning.h"
#include "Base/JSON/JSONCodec.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "SimulatorViews/SimulatorFramebufferPlatformView.h"
#include "SimulatorViews/SimulatorView.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/PrivateSimulatorBridge/CoreDisplayDescriptor.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "StandIns/SimFrameworks/SimulatorStandIn.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "Tools/CommandSocket/MCPRunSecrets.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include "BenchBusyProcesses.h"
#include "BenchFreshHome.h"
#include "BenchRatio.h"
#include "BenchScratch.h"
#include "BenchWait.h"
#include "Support/AppServer/RegistryAccess.h"

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* prompt = "A tip calculator";
constexpr auto deadline = 300s;

// A key pressed and let go on the widget, as the window system delivers it.
void pressKey(QWidget* widget, Qt::Key key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Whether a frame of the stand-in runtime shows an app in front: its title line (below the
// status bar, where the runtime writes the app's name) holds text and none of the home screen's
// icon blue. The grid is the runtime's: a unit of a twentieth of the shorter side.
bool showsApp(const IOSurfaceRef& surface)
{
    if (!surface)
        return false;
    bool app = false;
    surface->readConsistent([&](const std::uint8_t* pixels) {
        const int width = int(surface->width());
        const int height = int(surface->height());
        const int unit = std::max(1, std::min(width, height) / 20);
        const auto pixel = [&](int x, int y) { return pixels + std::size_t(y) * surface->bytesPerRow() + std::size_t(x) * 4; };
        const std::uint8_t* background = pixel(width / 2, height - 1);
        const bool dark = background[2] < 128;
        bool text = false;
        bool icon = false;
        for (int y = unit * 4; y < std::min(height, unit * 6); ++y) {
            for (int x = unit; x < width - unit; ++x) {
                const std::uint8_t* p = pixel(x, y); // B, G, R, A
                if (p[0] > 230 && p[1] > 110 && p[1] < 155 && p[2] < 40)
                    icon = true;
                else if (dark ? (p[0] > 225 && p[1] > 225 && p[2] > 225) : (p[0] < 30 && p[1] < 30 && p[2] < 30))
                    text = true;
            }
        }
        app = text && !icon;
    });
    return app;
}

// What the first run of the app told about its work.
struct Learned {
    std::optional<AgentParameters> agent;
    fs::path scaffold;
    std::vector<std::string> xcodebuild;
    std::string deviceName;
};

// The app in this process, signed in from the keyring, with Home shown.
struct AppScene {
    std::optional<AgentParameters> lastAgent;
    // Where the first run copies the scaffold; empty once the runs are timed.
    fs::path scaffold;
    std::unique_ptr<VorlixApp> app;
    Learned learned;

    AppScene()
    {
        VorlixApp::Options options;
        if (const auto local = ServiceOverride::fromProcessEnvironment())
            options.serviceEnvironment = *local;
        // The product's own environment; the agent it starts is the product's too, only its
        // parameters are kept for the baseline.
        options.serverEnvironment = [this] {
            auto environment = AppServer::Environment::live();
            environment.createAgent = [this](AgentParameters parameters) {
                lastAgent = parameters;
                // The first run keeps what the agent found, for the baseline's copies.
                if (!scaffold.empty() && !fs::exists(scaffold))
                    fs::copy(parameters.projectURL, scaffold, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
                return AppServerEnvironment::createStandardAgent(std::move(parameters));
            };
            return environment;
        };
        app = std::make_unique<VorlixApp>(std::move(options));
        app->start();
        bench::waitUntil([&] { return plusButton() != nullptr; });
    }

    ~AppScene()
    {
        closeProjects();
        app.reset();
    }

    QToolButton* plusButton()
    {
        auto* home = qobject_cast<HomeWindowContent*>(app->windows().window("home-window"));
        auto* view = home ? qobject_cast<HomeView*>(home->shown()) : nullptr;
        auto* plus = view ? view->findChild<QToolButton*>("new-project") : nullptr;
        return plus && plus->isVisible() && plus->isEnabled() && app->client().session() ? plus : nullptr;
    }

    static ProjectWindowContent* window()
    {
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* project = dynamic_cast<ProjectWindowContent*>(shown); project && project->isVisible())
                return project;
        return nullptr;
    }
    static LoggedInView* loggedIn() { return window() ? window()->loggedInView() : nullptr; }

    std::optional<AgentProjectID> projectID() const
    {
        for (const auto& [id, project] : app->appStateManager().openProjectWindowsByID())
            if (auto agent = project.agentProjectID())
                return agent;
        return std::nullopt;
    }

    // Home's "+" and its "New Project…", with the prompt typed.
    QPlainTextEdit* newProjectWithPrompt()
    {
        QMenu* menu = plusButton()->menu();
        menu->actions().value(0)->trigger();
        bench::waitUntil([] { return loggedIn() && loggedIn()->newProjectView() && loggedIn()->newProjectView()->isVisible(); });
        QPlainTextEdit* editor = loggedIn()->newProjectView()->composer()->editor();
        editor->setFocus();
        for (const QChar c : QString::fromUtf8(prompt))
            pressKey(editor, c == ' ' ? Qt::Key_Space : Qt::Key(c.toUpper().unicode()), QString(c));
        return editor;
    }

    // Ends what the run left: its window, its agent, its simulators, the pool's devices.
    void closeProjects()
    {
        if (auto* server = app->appServer())
            test::agentSessions(*server).forceStopAll();
        for (const auto& [id, project] : std::unordered_map(app->appStateManager().openProjectWindowsByID()))
            if (auto* shown = app->windows().projectWindow(project))
                shown->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bench::wait(EmbeddedDevicePool::shared().returnAllDevices());
        bench::wait(EmbeddedDevicePool::shared().eraseAllDevices());
        bench::waitUntil([] { return window() == nullptr; });
    }
};

// Where the app's run is, seen from its own state, in seconds from the Return key.
struct AppSteps {
    std::optional<double> agentStarted, agentDone, turnEnded, building, preparingDevice, deviceShown, running, paneFirstFrame, appFrame;
};

// One run of the app: Return on the new-project screen, then the event loop until the pane
// paints a frame that shows the app. The pane's paints are watched with an event filter, which
// sees each one as it happens.
class PaneWatch : public QObject {
public:
    explicit PaneWatch(QEventLoop& loop) : m_loop(loop) { }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            if (auto* view = qobject_cast<SimulatorFramebufferPlatformView*>(object); view && showsApp(view->contents())) {
                m_seen = SteadyClock::now();
                m_loop.quit();
            }
        }
        return false;
    }
    std::optional<SteadyClock::time_point> seen() const { return m_seen; }

private:
    QEventLoop& m_loop;
    std::optional<SteadyClock::time_point> m_seen;
};

AppSteps runTheApp(AppScene& scene)
{
    QPlainTextEdit* editor = scene.newProjectWithPrompt();
    scene.lastAgent.reset();
    AppSteps steps;
    QEventLoop loop;
    PaneWatch watch(loop);
    qApp->installEventFilter(&watch);
    const SteadyClock::time_point start = SteadyClock::now();
    // The steps along the way, read from the app's state: for the counters only.
    QTimer sampler;
    bool sent = false;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const auto note = [&](std::optional<double>& step, bool reached) {
            if (reached && !step)
                step = secondsSince(start);
        };
        note(steps.agentStarted, scene.lastAgent.has_value());
        const auto id = scene.projectID();
        auto controller = scene.app->agentProjectController();
        const auto state = id && controller ? controller->projectList().state(*id) : nullptr;
        if (!state)
            return;
        const auto& conversation = controller->conversation();
        const bool busy = conversation.messageSendState(*id) != MessageSendState::idle || conversation.isAgentBusy(*id);
        sent = sent || busy;
        // The agent's answer is in (its turn result reached the window); the turn counts as
        // ended once its commit is made and pushed, which follows.
        const auto transcript = state->transcriptState();
        note(steps.agentDone, steps.agentStarted && transcript && transcript->turnResult.has_value());
        note(steps.turnEnded, sent && !busy && steps.agentStarted);
        for (const auto& [slot, shown] : state->hasRenderedFirstFrameBySlotID.value())
            note(steps.paneFirstFrame, shown);
        if (const auto simulator = state->simulatorState()) {
            const auto& group = *simulator->previewGroup;
            note(steps.building, group.status().value().statusCase() == RunStatus::Case::building);
            for (const auto& slot : group.previewSlots().value()) {
                note(steps.preparingDevice, slot.status.statusCase() == RunStatus::Case::preparingDevice);
                note(steps.deviceShown, slot.deviceDescriptor.has_value());
                note(steps.running, slot.status.statusCase() == RunStatus::Case::running);
                if (slot.deviceDescriptor && scene.learned.deviceName.empty())
                    scene.learned.deviceName = slot.deviceDescriptor->name;
            }
        }
    });
    sampler.start(5);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(deadline);
    pressKey(editor, Qt::Key_Return, QStringLiteral("\r"));
    loop.exec();
    qApp->removeEventFilter(&watch);
    if (watch.seen())
        steps.appFrame = std::chrono::duration<double>(*watch.seen() - start).count();
    sampler.stop();
    if (scene.lastAgent && !scene.learned.agent && fs::exists(scene.scaffold)) {
        scene.learned.agent = scene.lastAgent;
        scene.learned.scaffold = std::exchange(scene.scaffold, {});
    }
    scene.closeProjects();
    return steps;
}

// The tools' invocations of the first run, as the stand-ins record them.
std::vector<JSON> invocations(const fs::path& trace)
{
    std::vector<JSON> lines;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(JSON::parse(line));
    return lines;
}

AppScene& appScene()
{
    auto& scene = bench::LoopScene<AppScene>::get();
    if (scene.learned.agent)
        return scene;
    // The first run, untimed, with the tools' invocations recorded.
    const fs::path trace = fs::temp_directory_path() / ("vorlix-main-job-trace-" + std::to_string(::getpid()) + ".jsonl");
    ::setenv("VORLIX_XCODE_TOOLS_TRACE", trace.c_str(), 1);
    static const bench::ScratchPath scaffold(fs::temp_directory_path() / ("vorlix-main-job-scaffold-" + std::to_string(::getpid())));
    scene.scaffold = scaffold.path();
    const AppSteps steps = runTheApp(scene);
    ::unsetenv("VORLIX_XCODE_TOOLS_TRACE");
    for (const JSON& call : invocations(trace)) {
        if (call.value("tool", "") == "xcodebuild" && scene.learned.xcodebuild.empty()) {
            std::vector<std::string> arguments = call.at("arguments").get<std::vector<std::string>>();
            if (std::find(arguments.begin(), arguments.end(), "build") != arguments.end())
                scene.learned.xcodebuild = arguments;
        }
    }
    std::error_code ignored;
    fs::remove(trace, ignored);
    if (!steps.appFrame || !scene.learned.agent || scene.learned.xcodebuild.empty())
        throw std::runtime_error("the first run of the app did not show the app in the preview");
    return scene;
}

// The baseline's steps, in seconds from its start.
struct BaselineSteps {
    double turnEnded = 0, built = 0, booted = 0, installed = 0, launched = 0, appFrame = 0;
};

Process::Result runTool(std::vector<std::string> arguments)
{
    auto result = bench::wait(Process::run({ .arguments = std::move(arguments) }));
    if (!result.status.isSuccess())
        throw std::runtime_error("a tool failed: " + result.standardError);
    return result;
}

BaselineSteps runTheBaseline(const Learned& learned, AgentTurnSetup& agentSetup, const fs::path& work)
{
    fs::remove_all(work);
    fs::create_directories(work);
    // A copy of the scaffold the agent found.
    const fs::path project = work / "project";
    runTool({ "cp", "-a", learned.scaffold.string(), project.string() });
    // A device of the app's kind, in a set of the baseline's own.
    const fs::path set = work / "set";
    fs::create_directories(set);
    const auto developer = runTool({ "xcode-select", "-p" }).standardOutput;
    auto context = bench::wait(CoreSimulatorActor::shared().serviceContext(developer.substr(0, developer.find('\n'))));
    std::optional<CoreDeviceType> type;
    for (auto& candidate : context->supportedDeviceTypes())
        if (candidate.name() == learned.deviceName || (!type && candidate.name() == "iPhone 16 Pro"))
            type = candidate;
    std::optional<CoreDeviceRuntime> runtime;
    for (auto& candidate : context->supportedRuntimes())
        if (!runtime || candidate.name() > runtime->name())
            runtime = candidate;
    if (!type || !runtime)
        throw std::runtime_error("no device type or runtime for the baseline");
    CoreDeviceSet deviceSet = context->deviceSet(set.string());
    const CoreDevice device = *CoreDevice::make(bench::wait(CoreDeviceSet::createDevice(deviceSet, "Bench", *type, *runtime)));
    const std::string udid = device.id().description();
    // The app's parameters in the copy. Its MCP tool reaches the command socket of the app,
    // which sits idle on Home meanwhile, with a run secret of its own for the app's project, as
    // each of the app's runs gets one: the tool lists the same tools there. The first run's
    // secret was revoked when its agent ended, and a refused tool holds the agent's start up by
    // a second and a half.
    AgentParameters agent = *learned.agent;
    agent.projectURL = project;
    const std::string secretName(MCPRunSecrets::environmentVariable);
    const std::string runSecret = agentSetup.issueRunSecret(AgentProject::ID(agent.mcpEnvironment.at("VORLIX_PROJECT_ID")));
    struct Revoke {
        AgentTurnSetup& setup;
        std::string secret;
        ~Revoke() { setup.revokeRunSecret(secret); }
    } revoke { agentSetup, runSecret };
    agent.mcpEnvironment[secretName] = runSecret;
    if (auto found = agent.additionalEnvironment.find(secretName); found != agent.additionalEnvironment.end())
        found->second = runSecret;
    // The build's arguments, with the baseline's folders in place of the app's.
    const auto xcodebuildFor = [&](const fs::path& generated) {
        std::vector<std::string> arguments { "xcodebuild" };
        for (const std::string& argument : learned.xcodebuild)
            arguments.push_back(
                argument.starts_with("CONFIGURATION_BUILD_DIR=") ? "CONFIGURATION_BUILD_DIR=" + (work / "Products").string() : argument);
        for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
            if (arguments[i] == "-project")
                arguments[i + 1] = generated.string();
            else if (arguments[i] == "-derivedDataPath")
                arguments[i + 1] = (work / "DerivedData").string();
        }
        return arguments;
    };

    BaselineSteps steps;
    const SteadyClock::time_point start = SteadyClock::now();
    // The agent's turn: the app's command line and environment, the prompt on its input, until
    // its result line, as the app's turn ends there; its input closes then, and the program
    // ends while the rest goes on, as it does beside the app.
    const auto plan
        = ClaudeLaunch::makeArguments(ClaudeAgentConfiguration { agent, false, false }, std::nullopt, ClaudeLaunch::Mode::streaming);
    auto environment = ClaudeLaunch::makeEnvironment(agent.configDirectoryURL, agent.oauthToken, agent.baseURL);
    for (const auto& [name, value] : agent.additionalEnvironment)
        environment.set(name, value);
    Process::Configuration configuration;
    configuration.arguments = { plan.executable.string() };
    configuration.arguments.insert(configuration.arguments.end(), plan.arguments.begin(), plan.arguments.end());
    configuration.environment = std::move(environment);
    configuration.workingDirectory = project;
    configuration.standardInput = Process::Stdin::Pipe;
    configuration.standardOutput = Process::Output::Lines;
    configuration.standardOutputLimit = 32 * 1024 * 1024;
    configuration.standardError = Process::Output::CollectHead;
    auto claude = Process::start(std::move(configuration));
    claude->writeStandardInput(CLIUserMessage::turn(std::string(prompt)).encodedLine() + "\n");
    auto lines = std::make_shared<AsyncStream<std::string>>(claude->standardOutputLines());
    auto untilResult = [](std::shared_ptr<AsyncStream<std::string>> stream) -> Task<bool> {
        while (auto line = co_await stream->next())
            if (line->find("\"type\":\"result\"") != std::string::npos)
                co_return true;
        co_return false;
    };
    const bool answered = bench::wait(untilResult(lines));
    steps.turnEnded = secondsSince(start);
    claude->closeStandardInput();
    auto drain = [](std::shared_ptr<AsyncStream<std::string>> stream) -> Task<> {
        while (co_await stream->next()) { }
    };
    auto draining = drain(lines);
    if (!answered)
        throw std::runtime_error("the agent gave no result: " + bench::wait(claude->result()).standardError);
    // The Xcode project made from the project's description, as every build makes it, then
    // xcodebuild.
    const auto generated = XcodeProjectGenerator { "VorlixBuild" }.generate(project);
    runTool(xcodebuildFor(generated.projectURL));
    steps.built = secondsSince(start);
    std::optional<fs::path> app;
    for (const auto& entry : fs::directory_iterator(work / "Products"))
        if (entry.path().extension() == ".app")
            app = entry.path();
    if (!app)
        throw std::runtime_error("the build made no app");
    runTool({ "xcrun", "simctl", "--set", set.string(), "boot", udid });
    steps.booted = secondsSince(start);
    runTool({ "xcrun", "simctl", "--set", set.string(), "install", udid, app->string() });
    steps.installed = secondsSince(start);
    // The display as the pane shows it; its frames from here on, until one shows the app.
    QEventLoop loop;
    bool shown = false;
    const auto display = CoreDisplayDescriptor::mainDisplay(device);
    if (!display)
        throw std::runtime_error("the booted device has no display");
    QObject* mainThread = qApp;
    const auto check = [&, display] {
        if (!shown && showsApp(display->maskedFramebufferSurface())) {
            shown = true;
            loop.quit();
        }
    };
    const auto registration = display->registerFramebufferCallbacks(
        [mainThread, check](const RtValue&) { QMetaObject::invokeMethod(mainThread, check, Qt::QueuedConnection); },
        [mainThread, check](std::vector<FramebufferDamageRect>) { QMetaObject::invokeMethod(mainThread, check, Qt::QueuedConnection); });
    const auto bundle = readPropertyListFile(*app / "Info.plist")->at("CFBundleIdentifier").get<std::string>();
    Process::Configuration launching;
    launching.arguments = { "xcrun", "simctl", "--set", set.string(), "launch", udid, bundle };
    launching.standardOutput = Process::Output::Lines;
    auto launch = Process::start(std::move(launching));
    auto launchLines = std::make_shared<AsyncStream<std::string>>(launch->standardOutputLines());
    auto firstLine
        = [](std::shared_ptr<AsyncStream<std::string>> stream) -> Task<bool> { co_return (co_await stream->next()).has_value(); };
    bench::wait(firstLine(launchLines));
    steps.launched = secondsSince(start);
    check();
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(deadline);
    if (!shown)
        loop.exec();
    steps.appFrame = secondsSince(start);
    if (registration)
        display->unregisterFramebufferCallbacks(*registration);
    launch->terminate();
    bench::wait(launch->wait());
    bench::wait(claude->wait());
    bench::wait(std::move(draining));
    runTool({ "xcrun", "simctl", "--set", set.string(), "shutdown", udid });
    fs::remove_all(generated.workspaceURL);
    if (!shown)
        throw std::runtime_error("the launched app never showed");
    return steps;
}

// The machine's load over the last minute, as /proc/loadavg tells it.
double loadAverage()
{
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One pair per iteration: a run of the app and a run of the baseline, the baseline first in
// every other pair, so that neither side has the machine to itself for a while; idle and beside
// 8 busy processes. The figure is the median of the pairs' ratios (the app's time over the
// baseline's), with the lowest and the highest beside it; the steps' times are medians too.
void MainJob_vs_Baseline(benchmark::State& state)
{
    AppScene* scene = nullptr;
    try {
        scene = &appScene();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    AgentTurnSetup& agentSetup = scene->app->appServer()->agentProvisioning();
    const bench::BusyProcesses load(int(state.range(0)));
    if (state.range(0) > 0 && !load.started()) {
        state.SkipWithError("the busy processes could not be started");
        return;
    }
    const fs::path work = fs::temp_directory_path() / ("vorlix-main-job-baseline-" + std::to_string(::getpid()));
    std::vector<double> ratios, apps, baselines, loads;
    std::map<std::string, std::vector<double>> steps;
    int pair = 0;
    for (auto _ : state) {
        const bool baselineFirst = ++pair % 2 == 0;
        std::optional<BaselineSteps> baseline;
        std::optional<AppSteps> app;
        try {
            if (baselineFirst)
                baseline = runTheBaseline(scene->learned, agentSetup, work);
            app = runTheApp(*scene);
            if (!baselineFirst)
                baseline = runTheBaseline(scene->learned, agentSetup, work);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
        if (!app->appFrame) {
            state.SkipWithError("the preview did not show the app");
            break;
        }
        state.SetIterationTime(*app->appFrame);
        apps.push_back(*app->appFrame);
        baselines.push_back(baseline->appFrame);
        ratios.push_back(*app->appFrame / baseline->appFrame);
        loads.push_back(loadAverage());
        // Where each side was when, from its own start: the app's steps, then the baseline's.
        const std::pair<const char*, std::optional<double>> reached[] { { "agent_started_s", app->agentStarted },
            { "agent_done_s", app->agentDone }, { "turn_ended_s", app->turnEnded }, { "building_s", app->building },
            { "preparing_device_s", app->preparingDevice }, { "device_shown_s", app->deviceShown }, { "running_s", app->running },
            { "pane_first_frame_s", app->paneFirstFrame }, { "base_turn_ended_s", baseline->turnEnded },
            { "base_built_s", baseline->built }, { "base_booted_s", baseline->booted }, { "base_installed_s", baseline->installed },
            { "base_launched_s", baseline->launched } };
        for (const auto& [name, value] : reached)
            if (value)
                steps[name].push_back(*value);
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    if (ratios.empty())
        return;
    state.counters["ratio"] = benchmark::Counter(median(ratios));
    state.counters["ratio_lowest"] = benchmark::Counter(*std::min_element(ratios.begin(), ratios.end()));
    state.counters["ratio_highest"] = benchmark::Counter(*std::max_element(ratios.begin(), ratios.end()));
    state.counters["app_s"] = benchmark::Counter(median(apps));
    state.counters["base_s"] = benchmark::Counter(median(baselines));
    state.counters["load"] = benchmark::Counter(median(loads));
    for (const auto& [name, values] : steps)
        state.counters[name] = benchmark::Counter(median(values));
}

BENCHMARK(MainJob_vs_Baseline)->ArgName("busy")->Arg(0)->Arg(8)->UseManualTime()->Iterations(9)->Unit(benchmark::kSecond);

} // namespace
} // namespace vorlix

// Within 2.2 times the steps alone, idle and under load.
VORLIX_BENCH_COUNTER_AT_MOST("MainJob_vs_Baseline/busy:0", "ratio", 2.2);
VORLIX_BENCH_COUNTER_AT_MOST("MainJob_vs_Baseline/busy:8", "ratio", 2.2);

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "MainJob: needs an X display (DISPLAY)\n");
        return 1;
    }
    // Who the application is, as its own entry declares it: the service's headers and the
    // report of every agent send carry it.
    vorlix::ProgramIdentity::declare();
    // The home, keyring, system tree and service first: the application reads them as it starts.
    vorlix::bench::FreshHome* home = vorlix::bench::FreshHome::shared();
    if (!home)
        return 1;
    home->enter();
    ::setenv("VORLIX_RESOURCES_DIR", VORLIX_APP_RESOURCES, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorlix"));
    QApplication::setOrganizationDomain(QStringLiteral("vorlix.app"));
    vorlix::SimulatorStandIn::configure({ .clock = &vorlix::Clock::system(), .runtimeProgram = VORLIX_SIMRUNTIME });
    vorlix::registerStandInFrameworks();
    const int status = vorlix::bench::runBenchmarks(argc, argv);
    vorlix::bench::LoopScene<vorlix::AppScene>::end();
    vorlix::bench::FreshHome::end();
    // What the removal told the folder watches arrives while the application still exists.
    QCoreApplication::processEvents();
    return status;
}
