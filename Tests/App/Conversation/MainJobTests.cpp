// The main job as a person does it on this machine: the local service as scripts/run starts
// it (its own program, its own script), a keyring holding the session an earlier run left, the
// stand-in Xcode and simulators, and the pinned agents. From Home's "+" to the new-project
// screen, a model picked in its composer's picker, a prompt, the project's window and its app
// preview drawing the app the agent wrote; a follow-up the preview follows; a build error the
// agent finds with the build tool and fixes; the version history. Once for each agent the
// picker offers: Claude Code over the service's messages API, Codex over its responses API.
// And once for the in-app agent, which answers classic projects: the new-project screen with
// "Vorlix Agent" turned off, the agent running in the app against the service's proxied
// messages API, its code going up the project's live edit stream, the preview following it.
// The texts are read from the simulated screen by OCR, not from logs, and the screenshots are
// kept in the build folder.
#include "App/Composer/AgentModelPickerControl.h"
#include "App/Composer/ControlBarButtons.h"
#include "App/Composer/InputField.h"
#include "App/Entry/ProgramIdentity.h"
#include "App/Entry/VorlixApp.h"
#include "App/Home/HomeView.h"
#include "App/Home/HomeWindowContent.h"
#include "App/NewProject/NewProjectView.h"
#include "App/Preview/AgentSimulatorContent.h"
#include "App/Preview/VorlixSimulatorView.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/ProjectWindow.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/AgentPopoverContent.h"
#include "App/Transcript/AgentProjectVersionHistorySidebar.h"
#include "App/Transcript/TranscriptView.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Detach.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "BuildPipeline/EmbeddedSetOverride.h"
#include "SimulatorViews/SimulatorView.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SecretServiceHarness.h"
#include "Support/SimulatorSandbox/StandInMachine.h"
#include "Support/TemporaryHome.h"
#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/List/TranscriptCollectionView.h"
#include "Transcript/List/TranscriptList.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include <unistd.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::spinUntil;

constexpr auto mainJobDeadline = 240s;
constexpr quint16 servicePort = 3000;
constexpr const char* token = "local-main-job-9f3e51c0a7d24b86";
// The key the launcher makes for each start, handed to the service and the app alike.
constexpr const char* inAppAgentKey = "in-app-agent-key-of-the-main-job-5b0c";

fs::path screenshots()
{
    fs::create_directories(VORLIX_SCREENSHOT_DIR);
    return VORLIX_SCREENSHOT_DIR;
}

void keep(const QImage& picture, const std::string& name)
{
    const fs::path file = screenshots() / (name + ".png");
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
    std::cout << "Screenshot: " << file.string() << '\n';
}

// What OCR reads in a picture, as one line of words.
std::string readText(const QImage& picture, const std::string& name)
{
    const fs::path file = test::temporaryRoot() / (name + "-ocr.png");
    if (!picture.save(QString::fromStdString(file.string())))
        return {};
    const auto result = Process::runBlocking({ .arguments = { "tesseract", file.string(), "stdout", "--psm", "6" } });
    EXPECT_TRUE(result.status.isSuccess()) << "tesseract: " << result.standardError << " (scripts/setup installs it)";
    std::string words;
    for (char c : result.standardOutput)
        words += c == '\n' ? ' ' : c;
    return words;
}

// The window as the X server shows it.
QImage windowPicture(QWidget* shown)
{
    const QRect frame(shown->mapToGlobal(QPoint(0, 0)), shown->size());
    return shown->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

// An agent of the model picker, by the row the user picks and the program it runs (the in-app
// agent: neither, it answers classic projects and runs in the app).
struct PickedAgent {
    const char* name;
    const char* modelRow;
    const char* program;
};

std::ostream& operator<<(std::ostream& out, const PickedAgent& agent)
{
    return out << agent.name;
}

class MainJob : public ::testing::TestWithParam<PickedAgent> {
protected:
    // Who the application is, as the program declares it at its start.
    const BundleInfo::Override m_identity { ProgramIdentity::bundleInfo() };
    std::unique_ptr<test::SecretServiceHarness> m_keyring = test::SecretServiceHarness::start();
    test::StandInMachine m_machine;
    std::optional<test::EmbeddedSetOverride> m_embeddedSet;
    std::unique_ptr<Process> m_service;
    std::shared_ptr<AsyncStream<std::string>> m_serviceLines;
    std::unique_ptr<VorlixApp> m_app;
    Logger::Capture m_log;
    std::optional<AgentProjectID> m_projectID;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
        QApplication::setApplicationName(QStringLiteral("Vorlix"));
        QApplication::setOrganizationDomain(QStringLiteral("vorlix.app"));
        m_embeddedSet.emplace(m_machine.sandbox.deviceSet());
        SimulatorBudget::Setting::write(SimulatorBudget::fixed(2), *UserDefaults::standard());
        test::awaitTask(DeveloperDirectory::developerDirectoryPath(true));

        ::setenv("VORLIX_RESOURCES_DIR", VORLIX_APP_RESOURCES, 1);
        if (GetParam().program) {
            ASSERT_TRUE(fs::exists(fs::path(VORLIX_APP_RESOURCES) / "riviza-zover" / GetParam().program))
                << GetParam().name << " is missing beside the built program: run scripts/setup";
        }
        // As the launcher points the in-app agent at the local service.
        ::setenv("VORLIX_AI_PROXY_URL", ("http://127.0.0.1:" + std::to_string(servicePort) + "/ai-proxy").c_str(), 1);
        ::setenv("VORLIX_AI_PROXY_KEY", inAppAgentKey, 1);
        ::setenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1", 1);
        ::setenv("CLAUDE_CODE_MAX_RETRIES", "0", 1);
        ::unsetenv("ANTHROPIC_API_KEY");

        ASSERT_NO_FATAL_FAILURE(startService());
        ASSERT_NO_FATAL_FAILURE(storeSession());
    }

    void TearDown() override
    {
        EXPECT_FALSE(m_log.contains(token)) << "the session token was logged";
        EXPECT_FALSE(m_log.contains(inAppAgentKey)) << "the in-app agent's key was logged";
        quit();
        stopService();
        m_machine.sandbox.clock().advance(10s);
        EmbeddedDevicePool& pool = EmbeddedDevicePool::shared();
        std::vector<Device> lent;
        for (const auto& [id, record] : pool.borrowedDeviceRecords())
            lent.push_back(pool.makeDevice(record.device, record.borrowToken, false));
        for (const Device& device : lent)
            test::awaitTask(pool.returnDevice(device), 60s);
        EXPECT_TRUE(spinUntil([&] { return pool.shuttingDownDeviceIDs().empty(); }, 60s));
        test::awaitTask(pool.resetDeviceSet(), 60s);
        m_machine.sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
        test::settle();
    }

    // The program as scripts/run starts it, with the account an earlier run left in its folder.
    void startService()
    {
        const fs::path data = test::temporaryRoot() / "local-service";
        fs::create_directories(data);
        fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(data / "account.json") << R"({"id":"test-user","email":"test-user@example.com","session_token":")" << token << "\"}";
        fs::permissions(data / "account.json", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        Process::Configuration configuration;
        configuration.arguments = { VORLIX_LOCAL_SERVICE_PATH, "--port", std::to_string(servicePort), "--data", data.string() };
        configuration.standardOutput = Process::Output::Lines;
        configuration.standardError = Process::Output::CollectHead;
        m_service = Process::start(std::move(configuration));
        // It says where it listens once it does.
        auto lines = std::make_shared<AsyncStream<std::string>>(m_service->standardOutputLines());
        bool listening = false;
        std::string said;
        auto reading = [](std::shared_ptr<AsyncStream<std::string>> stream, bool& found, std::string& text) -> Task<> {
            while (auto line = co_await stream->next()) {
                text += *line + "\n";
                if (line->starts_with("Listening on")) {
                    found = true;
                    co_return;
                }
            }
        };
        auto read = reading(lines, listening, said);
        test::awaitTask(std::move(read), 30s);
        ASSERT_TRUE(listening) << "the local service did not start:\n" << said;
        m_serviceLines = lines;
    }

    void stopService()
    {
        if (m_service) {
            m_service->terminate();
            test::awaitTask(m_service->wait(), 30s);
            m_service.reset();
        }
    }

    // The session as the app keeps it in the keyring after signing in to the local service.
    void storeSession()
    {
        const std::string secret
            = R"({"environment":{"environment_type":"local","local_port":3000},"session_token":")" + std::string(token) + "\"}";
        Process::Configuration configuration;
        configuration.arguments = { "secret-tool", "store", "--label=Vorlix", "xdg:schema", "app.vorlix.GenericPassword", "service",
            "app.vorlix.vorlix", "account", "sessionToken" };
        configuration.standardInput = Process::Stdin::Pipe;
        auto storing = Process::start(std::move(configuration));
        storing->writeStandardInput(secret);
        storing->closeStandardInput();
        const auto stored = test::awaitTask(storing->result(), 30s);
        ASSERT_TRUE(stored.status.isSuccess()) << stored.standardError;
    }

    void launch()
    {
        VorlixApp::Options options;
        options.serviceEnvironment = VorlixClientEnvironment::makeLocal(servicePort);
        m_app = std::make_unique<VorlixApp>(std::move(options));
        m_app->start();
    }

    void quit()
    {
        if (!m_app)
            return;
        if (auto* server = m_app->appServer()) {
            test::agentSessions(*server).forceStopAll();
            for (const auto& [id, project] : std::unordered_map(m_app->appStateManager().openProjectWindowsByID()))
                if (auto* shown = m_app->windows().projectWindow(project))
                    shown->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (const auto& session : test::projectSessions(*server).takeSessions()) {
                if (session->simulatorSession)
                    session->simulatorSession->tearDown();
                test::awaitTask(session->waitForGitWork());
                session->monitorTask.cancel();
                EXPECT_TRUE(spinUntil([&] { return session->monitorTask.isFinished(); }));
            }
        }
        m_app.reset();
        test::settle();
    }

    // Conditions that wait on boots and builds: the sandbox's clock moves on meanwhile.
    template<typename Condition>
    bool asTimeGoesBy(Condition done, std::chrono::milliseconds deadline = mainJobDeadline)
    {
        return spinUntil(
            [&] {
                m_machine.sandbox.clock().advance(500ms);
                return done();
            },
            deadline);
    }

    HomeWindowContent* home() { return qobject_cast<HomeWindowContent*>(m_app->windows().window("home-window")); }

    ProjectWindowContent* window()
    {
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            if (auto* project = dynamic_cast<ProjectWindowContent*>(shown); project && project->isVisible())
                return project;
        }
        return nullptr;
    }
    LoggedInView* loggedIn() { return window() ? window()->loggedInView() : nullptr; }
    NewProjectView* newProjectScreen() { return loggedIn() ? loggedIn()->newProjectView() : nullptr; }
    std::shared_ptr<AgentProjectController> controller() { return m_app->agentProjectController(); }
    std::shared_ptr<AgentProjectState> state() { return m_projectID ? controller()->projectList().state(*m_projectID) : nullptr; }

    bool turnEnded()
    {
        return m_projectID && controller()->conversation().messageSendState(*m_projectID) == MessageSendState::idle
            && !controller()->conversation().isAgentBusy(*m_projectID);
    }

    std::string assistantTexts()
    {
        std::string text;
        auto* transcript = loggedIn() ? loggedIn()->transcript() : nullptr;
        if (!transcript)
            return text;
        auto& list = *transcript->list()->collectionView();
        for (const auto& row : list.rows()) {
            if (const auto* item = std::get_if<TranscriptRow::Item>(&row.value)) {
                if (const auto* shown = list.store()->item(item->id)) {
                    const auto cell = makeCellContent(*shown, true);
                    if (const auto* assistant = cell.as<TranscriptCellContent::AssistantText>())
                        text += assistant->text + "\n";
                    else if (const auto* line = cell.as<TranscriptCellContent::StatusLine>())
                        text += "[" + line->title + "]\n";
                }
            }
        }
        return text;
    }

    void type(QPlainTextEdit* editor, const std::string& text)
    {
        editor->setFocus();
        QTest::keyClicks(editor, QString::fromStdString(text));
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // Home's "+" and its "New Project…", with the mouse.
    void openTheNewProjectScreen()
    {
        QToolButton* plus = nullptr;
        ASSERT_TRUE(spinUntil(
            [&] {
                auto* view = home() ? qobject_cast<HomeView*>(home()->shown()) : nullptr;
                plus = view ? view->findChild<QToolButton*>("new-project") : nullptr;
                return plus && plus->isVisible() && plus->isEnabled() && m_app->client().session();
            },
            60s))
            << "Home never showed signed in";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home()));
        QMenu* menu = plus->menu();
        ASSERT_TRUE(menu) << "\"+\" has no menu";
        QAction* newProject = menu->actions().value(0);
        ASSERT_TRUE(newProject && newProject->text() == QStringLiteral("New Project…"));
        // The menu runs a loop of its own while it is open: the click that picks its item comes
        // from inside that loop.
        bool picked = false;
        QTimer picker;
        picker.setInterval(50);
        QObject::connect(&picker, &QTimer::timeout, [&] {
            if (picked || !menu->isVisible())
                return;
            picked = true;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(newProject).center());
        });
        picker.start();
        QTest::mouseClick(plus, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return picked; })) << "\"+\" showed no menu";
        picker.stop();
        ASSERT_TRUE(spinUntil([&] { return newProjectScreen() && newProjectScreen()->isVisible(); }, 30s)) << "no new-project screen";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        auto* screen = newProjectScreen();
        EXPECT_EQ(screen->heading()->text(), QStringLiteral("What app do you want to build?"));
        QTest::qWait(300);
        keep(windowPicture(window()), shotName("new-project-screen"));
    }

    static std::string shotName(const std::string& what) { return std::string("main-job-") + GetParam().name + "-" + what; }

    // The composer's model picker, with the mouse: its button, then the agent's row.
    void pickTheModel()
    {
        AgentModelPickerControl* picker = newProjectScreen()->composer()->modelPicker();
        ASSERT_TRUE(spinUntil([&] { return picker->isVisible(); }, 10s)) << "the new-project screen shows no model picker";
        QTest::mouseClick(picker->trigger(), Qt::LeftButton);
        PopoverPickerRowButton* row = nullptr;
        ASSERT_TRUE(spinUntil(
            [&] {
                for (auto* shown : picker->rows())
                    if (shown->accessibleName() == QString::fromUtf8(GetParam().modelRow) && shown->isVisible())
                        row = shown;
                return row != nullptr;
            },
            10s))
            << "the picker offers no \"" << GetParam().modelRow << "\"";
        QTest::qWait(100);
        const QPointer<PopoverPickerRowButton> picked(row);
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !picked || !picked->isVisible(); }, 10s)) << "the picker stayed open";
        EXPECT_EQ(picker->triggerText(), QString::fromUtf8(GetParam().modelRow));
    }

    // The screen the preview pane shows the app on, as the runtime drew it.
    std::optional<QImage> previewScreen()
    {
        VorlixSimulatorView* pane = loggedIn() ? loggedIn()->appPreviewPane() : nullptr;
        if (!pane)
            return std::nullopt;
        for (const auto& [id, widget] : pane->slotWidgets()) {
            // An agent project's slot hosts its view in the project server's content; a classic
            // project's slot is the view itself.
            auto* content = dynamic_cast<AgentSimulatorContent*>(widget);
            SimulatorView* hosted = content ? content->hostedView() : dynamic_cast<SimulatorView*>(widget);
            if (!hosted || !hosted->isDisplayVisible() || !hosted->display()->framebufferView()->didNotifyFirstFrame())
                continue;
            const IOSurfaceRef& surface = hosted->display()->framebufferView()->contents();
            if (!surface)
                continue;
            QImage picture(int(surface->width()), int(surface->height()), QImage::Format_ARGB32);
            surface->readConsistent([&](const std::uint8_t* pixels) {
                for (std::size_t y = 0; y < surface->height(); ++y)
                    std::memcpy(picture.scanLine(int(y)), pixels + y * surface->bytesPerRow(), surface->width() * 4);
            });
            return picture;
        }
        return std::nullopt;
    }

    // Waits until the preview's screen reads all the words; answers what it read last.
    std::string waitForPreviewShowing(const std::vector<std::string>& words, const std::string& name)
    {
        std::string read;
        const bool shown = asTimeGoesBy(
            [&] {
                const auto screen = previewScreen();
                if (!screen)
                    return false;
                read = readText(*screen, name);
                return std::all_of(
                    words.begin(), words.end(), [&](const std::string& word) { return read.find(word) != std::string::npos; });
            },
            mainJobDeadline);
        EXPECT_TRUE(shown) << "the preview read \"" << read << "\"; the transcript:\n" << assistantTexts();
        if (const auto screen = previewScreen())
            keep(*screen, name + "-screen");
        return read;
    }

    // The first turn's app in the preview, then a follow-up that renames it; `ended` tells that
    // the turn is over, `why` what to say when it never is.
    void walkTheAppAndAFollowUp(const std::function<bool()>& ended, const std::function<std::string()>& why)
    {
        ASSERT_TRUE(asTimeGoesBy([&] { return ended() && assistantTexts().find("I made Tip Calculator") != std::string::npos; })) << why();
        waitForPreviewShowing({ "Tip Calculator", "Total" }, shotName("first-app"));
        QTest::qWait(300);
        keep(windowPicture(window()), shotName("window-with-preview"));

        // A follow-up: the source changes, auto-run builds again, the preview follows.
        type(loggedIn()->transcript()->composer()->editor(), "Call it Tip Jar");
        ASSERT_TRUE(asTimeGoesBy([&] { return ended() && assistantTexts().find("the app is called Tip Jar") != std::string::npos; }))
            << why();
        waitForPreviewShowing({ "Tip Jar" }, shotName("follow-up"));
    }

    // What still runs of this test's machine, one line each: the simulated devices and the
    // Xcode tools started with this home, and the apps installed on the devices.
    static std::string processesLeft()
    {
        const char* home = std::getenv("HOME");
        const std::string homeEntry = std::string("HOME=") + (home ? home : "");
        const std::string root = test::temporaryRoot().string() + "/";
        std::string left;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos || std::stol(pid) == ::getpid())
                continue;
            std::error_code gone;
            const fs::path program = fs::read_symlink(entry.path() / "exe", gone);
            if (gone)
                continue;
            bool ours = program.string().starts_with(root);
            if (!ours && (program.filename() == "vorlix-simruntime" || program.filename() == "vorlix-xcode-tools")) {
                std::istringstream environment(test::readProcessFile(entry.path() / "environ"));
                for (std::string variable; std::getline(environment, variable, '\0');)
                    ours = ours || variable == homeEntry;
            }
            if (!ours)
                continue;
            std::istringstream arguments(test::readProcessFile(entry.path() / "cmdline"));
            std::string line = "  " + pid + ":";
            for (std::string argument; std::getline(arguments, argument, '\0');)
                line += " " + argument;
            left += line + "\n";
        }
        return left;
    }

    // Quits as the user does, with the application's shortcut, in the application's own event
    // loop (the quit ends that loop); false when the shortcut did not end it.
    bool quitWithTheShortcut()
    {
        ProjectWindowContent* shown = window();
        if (!shown)
            return false;
        shown->activateWindow();
        if (!QTest::qWaitForWindowActive(shown))
            return false;
        QTimer::singleShot(0, shown, [shown] { QTest::keyClick(shown, Qt::Key_Q, Qt::ControlModifier); });
        QTimer fallback;
        fallback.setSingleShot(true);
        QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        fallback.start(60s);
        const int status = QApplication::exec();
        // The windows that closed with the quit left one more quit queued, for the loop that
        // runs next: the test's own waits, which must go on.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
        return status == 0;
    }
};

TEST_P(MainJob, APromptBecomesAnAppInThePreviewThatFollowsUpAndRecoversFromABrokenBuild)
{
    launch();
    ASSERT_NO_FATAL_FAILURE(openTheNewProjectScreen());
    ASSERT_NO_FATAL_FAILURE(pickTheModel());
    auto* screen = newProjectScreen();
    type(screen->composer()->editor(), "A tip calculator");

    ASSERT_TRUE(spinUntil(
        [&] {
            const auto& open = m_app->appStateManager().openProjectWindowsByID();
            for (const auto& [id, project] : open)
                if (auto agent = project.agentProjectID())
                    m_projectID = agent;
            return m_projectID && loggedIn() && loggedIn()->transcript();
        },
        60s))
        << "the project was not made";
    ASSERT_NO_FATAL_FAILURE(walkTheAppAndAFollowUp([&] { return turnEnded(); }, [&] { return assistantTexts(); }));

    // The build error the agent makes, finds through the build tool and fixes.
    type(loggedIn()->transcript()->composer()->editor(), "Now break the build");
    ASSERT_TRUE(asTimeGoesBy([&] { return turnEnded() && assistantTexts().find("the build succeeds now") != std::string::npos; }))
        << assistantTexts();
    EXPECT_NE(assistantTexts().find("The build failed at ContentView.swift:8"), std::string::npos) << assistantTexts();
    QTest::qWait(300);
    keep(windowPicture(window()), shotName("build-error-turn"));

    // The version history lists the turns' commits.
    loggedIn()->toggleVersionHistory();
    auto* history = loggedIn()->versionHistory();
    ASSERT_TRUE(history);
    EXPECT_TRUE(asTimeGoesBy(
        [&] { return history->content() == AgentProjectVersionHistorySidebar::Content::list && history->list()->model()->rowCount() >= 2; },
        60s))
        << "the version history lists " << history->list()->model()->rowCount() << " commit(s)";

    // Quitting ends what the preview started: its simulator, the console's simctl and the app.
    const std::string running = processesLeft();
    EXPECT_NE(running.find("vorlix-simruntime"), std::string::npos) << "no simulator runs the preview:\n" << running;
    ASSERT_TRUE(quitWithTheShortcut()) << "Ctrl+Q did not quit the application";
    // The console's simctl ends when the app's console closes, a moment after the device went.
    std::string left;
    EXPECT_TRUE(spinUntil([&] { return (left = processesLeft()).empty(); }, 10s)) << "left after the quit:\n" << left;
}

// The in-app agent answers classic projects, which the account has beside its agent projects.
class MainJobOfAClassicProject : public MainJob {
protected:
    std::optional<OpenProject> m_classic;

    // The new-project screen's "Agent" button, then its switch, with the mouse.
    void turnVorlixAgentOff()
    {
        auto* screen = newProjectScreen();
        QToolButton* agent = nullptr;
        ASSERT_TRUE(spinUntil(
            [&] {
                for (auto* button : screen->findChildren<QToolButton*>())
                    if (button->accessibleName() == QStringLiteral("Agent") && button->isVisible())
                        agent = button;
                return agent != nullptr;
            },
            30s))
            << "the new-project screen offers no choice of a classic project";
        QTest::mouseClick(agent, Qt::LeftButton);
        QCheckBox* toggle = nullptr;
        ASSERT_TRUE(spinUntil(
            [&] {
                for (QWidget* shown : QApplication::topLevelWidgets())
                    if (auto* popover = dynamic_cast<AgentPopoverContent*>(shown); popover && popover->isVisible())
                        for (auto* box : popover->findChildren<QCheckBox*>())
                            if (box->accessibleName() == QStringLiteral("Vorlix Agent") && box->isVisible())
                                toggle = box;
                return toggle != nullptr;
            },
            10s))
            << "\"Agent\" showed no \"Vorlix Agent\" switch";
        ASSERT_TRUE(toggle->isChecked()) << "a new project starts as an agent project";
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_FALSE(toggle->isChecked());
        QTest::qWait(200);
        keep(windowPicture(window()), shotName("vorlix-agent-off"));
        QTest::keyClick(toggle->window(), Qt::Key_Escape);
        EXPECT_TRUE(spinUntil([&] { return !toggle->isVisible(); }, 10s)) << "the popover stayed open";
    }

    bool classicTurnEnded()
    {
        return m_classic && m_app->projectStateManager()->messageSendState(*m_classic) == ProjectState::MessageSendState::idle;
    }

    std::string sendFailure()
    {
        const auto failure = m_classic ? m_app->projectStateManager()->messageSendFailure(*m_classic) : std::nullopt;
        const auto error = failure ? failure->underlyingError() : nullptr;
        return error ? describeFailure(error) : std::string(failure ? "the import failed" : "none");
    }
};

TEST_P(MainJobOfAClassicProject, ThePromptBecomesAnAppInThePreviewByTheInAppAgentAndAFollowUpChangesIt)
{
    launch();
    ASSERT_NO_FATAL_FAILURE(openTheNewProjectScreen());
    ASSERT_NO_FATAL_FAILURE(turnVorlixAgentOff());
    type(newProjectScreen()->composer()->editor(), "A tip calculator");

    ASSERT_TRUE(spinUntil(
        [&] {
            for (const auto& [id, project] : m_app->appStateManager().openProjectWindowsByID())
                if (project.classicProjectID())
                    m_classic = project;
            return m_classic && loggedIn() && loggedIn()->transcript();
        },
        60s))
        << "the classic project was not made";
    // The agent's code goes up the project's edit stream, and the preview runs what it holds.
    ASSERT_NO_FATAL_FAILURE(walkTheAppAndAFollowUp(
        [&] { return classicTurnEnded(); }, [&] { return "failure: " + sendFailure() + "; the transcript:\n" + assistantTexts(); }));

    ASSERT_TRUE(quitWithTheShortcut()) << "Ctrl+Q did not quit the application";
    // A detached simulator ends a moment after it was told to: on a machine running a test per
    // core and more, that moment has been seen to pass ten seconds.
    std::string left;
    EXPECT_TRUE(spinUntil([&] { return (left = processesLeft()).empty(); }, 30s)) << "left after the quit:\n" << left;
}

INSTANTIATE_TEST_SUITE_P(TheInAppAgent, MainJobOfAClassicProject, ::testing::Values(PickedAgent { "InAppAgent", nullptr, nullptr }),
    [](const ::testing::TestParamInfo<PickedAgent>& picked) { return std::string(picked.param.name); });

// Every agent the picker offers, each by a row of its own section.
INSTANTIATE_TEST_SUITE_P(EveryAgentOfThePicker, MainJob,
    ::testing::Values(PickedAgent { "ClaudeCode", "Sonnet 4.6", "claude" }, PickedAgent { "Codex", "GPT 5.4", "codex" }),
    [](const ::testing::TestParamInfo<PickedAgent>& picked) { return std::string(picked.param.name); });

} // namespace
} // namespace vorlix
