// A classic project window's previews over the stand-in simulators: the embedded slot gets a
// real simulated device, and the bundle, the Preview menu and the screenshots act on it. What
// the device did is read from its own side (its framebuffer, the input its runtime received).
#include "MenuItemLookup.h"
#include "App/Menus/VorlixCommands.h"
#include "App/Preview/VorlixSimulatorView.h"
#include "App/ProjectWindow/PreviewControllers.h"
#include "App/ProjectWindow/PreviewScreenshots.h"
#include "App/State/ProjectWindowEnvironment.h"

#include "Base/Files/AppPaths.h"
#include "Base/Logging/Console.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Analytics/Analytics.h"
#include "Service/Session/Session.h"
#include "Service/Session/VorlixClient.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "SimulatorViews/SimulatorView.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Simulator/SimulatorInput.h"
#include "StandIns/SimFrameworks/DeviceIO.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;
using test::spinUntil;
using Family = Device::Family;
using Group = PreviewControllers::EmbeddedController;

JSON button(int code, bool down)
{
    return { { "type", "button" }, { "code", code }, { "down", down } };
}

class PreviewControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::getenv(std::string(CoreDeviceSet::pathVariable).c_str());
        m_savedSetPath = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), sandbox.deviceSet().c_str(), 1);
        SimulatorBudget::Setting::write(SimulatorBudget::fixed(2), *UserDefaults::standard());
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        User user;
        user.id = User::ID("u1");
        session = std::make_unique<VorlixClient::Session>(client, "token", user);
        ClassicProject record;
        record.id = ClassicProjectID("c1");
        record.name = "Road";
        session->store({}, {}, { record });
        previews = std::make_unique<PreviewControllers>(PreviewControllers::Inputs { Binding<OpenProject>::of(project), session.get(), {},
            {}, [](std::set<Family>, std::stop_token) -> Task<std::vector<DeviceModel>> { co_return std::vector<DeviceModel> {}; },
            [](std::stop_token) -> Task<std::optional<BuildSettings::Source>> { co_return std::nullopt; }, &m_wall });
        downloads = AppPaths::downloads();
        fs::create_directories(downloads);
    }

    void TearDown() override
    {
        m_run.reset();
        pane.reset();
        m_publish = {};
        if (setup)
            spinUntil([&] { return !setup->state().task() && !setup->isReportingXcodeVersion(); }, std::chrono::seconds(30));
        previews.reset();
        sandbox.clock().advance(10s);
        test::drainEvents();
        EmbeddedDevicePool& pool = EmbeddedDevicePool::shared();
        std::vector<Device> lent;
        for (const auto& [id, record] : pool.borrowedDeviceRecords())
            lent.push_back(pool.makeDevice(record.device, record.borrowToken, false));
        for (const Device& device : lent)
            awaitTask(pool.returnDevice(device), 60s);
        EXPECT_TRUE(spinUntil([&] { return pool.shuttingDownDeviceIDs().empty(); }, 60s));
        awaitTask(pool.resetDeviceSet(), 60s);
        sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
        // A run stopped while its install ran ends once that tool has.
        test::awaitChildProcessesEnded();
        if (m_savedSetPath)
            ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), m_savedSetPath->c_str(), 1);
        else
            ::unsetenv(std::string(CoreDeviceSet::pathVariable).c_str());
    }

    // Boots wait on the sandbox's clock: it moves on until the work has ended.
    bool finishesAsTimeGoesBy(const TaskHandle& work)
    {
        return spinUntil(
            [&] {
                sandbox.clock().advance(1s);
                return work.isFinished();
            },
            60s);
    }

    // The window's app preview over these previews, as the project window hands them to it: once
    // the setup of this machine is found complete it shows the selected tab's simulator, and the
    // group, on show, takes a device for its slot. Returns the view once that device has booted.
    SimulatorView* showSelectedSlot(QSize size = QSize(400, 800))
    {
        const auto publish = [this] {
            environment->embeddedPreviewController.set(previews->embeddedPreviewController());
            environment->selectedEmbeddedPreviewTab.set(previews->selectedEmbeddedPreviewTab());
        };
        publish();
        m_publish = previews->changes().observe([publish](std::uint64_t) { publish(); });
        setup = std::make_unique<SimulatorSetupManager>(runtimes, analytics);
        pane = std::make_unique<VorlixSimulatorView>(VorlixSimulatorView::Inputs {
            Binding<OpenProject>::of(project), {}, environment, SimulatorSetupEnvironment { setup.get(), &analytics, {} } });
        pane->resize(size);
        pane->show();
        const auto slot = group()->slotController(firstSlot());
        EXPECT_TRUE(spinUntil(
            [&] {
                sandbox.clock().advance(1s);
                return shownSlot() && slot->activeDevice() && EmbeddedDevicePool::shared().borrowsInFlight() == 0;
            },
            60s))
            << "the pane shows " << int(pane->content());
        test::drainEvents();
        return shownSlot();
    }
    SimulatorView* shownSlot() const
    {
        const auto& tab = previews->selectedEmbeddedPreviewTab();
        if (!pane || !tab)
            return nullptr;
        for (const auto& [id, widget] : pane->slotWidgets())
            if (auto* view = dynamic_cast<SimulatorView*>(widget); view && id == tab->id())
                return view;
        return nullptr;
    }

    std::shared_ptr<Group> group() const { return previews->embeddedPreviewController(); }

    // A device of the family for the slot, got as the slot gets it; the window then shows it.
    Device acquire(const PreviewSlotID& id)
    {
        const auto slot = group()->slotController(id);
        bool acquired = false;
        TaskHandle acquisition([slot, &acquired](std::stop_token stop) -> Task<> { acquired = co_await slot->acquireDevice(false, stop); });
        EXPECT_TRUE(finishesAsTimeGoesBy(acquisition));
        EXPECT_TRUE(acquired) << slot->status().value().errorMessage().value_or("");
        test::drainEvents();
        return slot->activeDevice().value_or(Device {});
    }
    // The project's app built by the stand-in tools and running on every slot that has a device.
    void runApp()
    {
        const auto running = group();
        const BuildProject built = *previews->buildProject();
        m_run = std::make_unique<TaskHandle>([running, built](std::stop_token stop) {
            return running->buildAndRun(BuildSettings::Source::code("func start() {\n    print(\"up\")\n}\n"), built, std::nullopt,
                RunTrigger::manual, std::nullopt, stop);
        });
        ASSERT_TRUE(spinUntil(
            [&] {
                sandbox.clock().advance(1s);
                return running->slotController(firstSlot())->status().value().isRunning();
            },
            60s))
            << running->status().value().errorMessage().value_or("");
        test::drainEvents();
    }
    PreviewSlotID firstSlot() const { return group()->slotOrder().value().front(); }
    PreviewSlotID addWatchSlot()
    {
        return group()->addSlot(
            EmbeddedRunDestination(Family::watch), PreviewSlotID("watch"), std::nullopt, std::nullopt, std::nullopt, false);
    }
    void select(const PreviewSlotID& id)
    {
        for (const auto& tab : previews->embeddedPreviewTabs()) {
            if (tab.id() == id)
                previews->selectEmbeddedPreviewTab(tab);
        }
        ASSERT_TRUE(previews->selectedEmbeddedPreviewTab());
        ASSERT_EQ(previews->selectedEmbeddedPreviewTab()->id(), id);
    }

    // The menus as the window in front offers them now.
    std::vector<Menu> menus()
    {
        VorlixCommands::Environment environment;
        environment.defaults = UserDefaults::makeInMemory();
        FocusedValues values;
        values.embeddedPreviewMenuActions = previews->embeddedPreviewMenuActions();
        return VorlixCommands(std::move(environment), std::move(values)).menus();
    }
    void choose(std::string_view id)
    {
        const auto built = menus();
        const MenuItem* item = findMenuItem(built, id);
        ASSERT_TRUE(item && item->isEnabled) << id;
        item->action();
    }

    static IOSurfaceRef framebuffer(const Device& device)
    {
        const auto& records = EmbeddedDevicePool::shared().borrowedDeviceRecords();
        const auto display = records.at(device.id).device.mainDisplayDescriptor();
        return display ? display->maskedFramebufferSurface() : IOSurfaceRef {};
    }
    static QImage picture(const IOSurface& surface)
    {
        QImage image(int(surface.width()), int(surface.height()), QImage::Format_RGB32);
        surface.readConsistent([&](const std::uint8_t* pixels) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const std::uint8_t* at = pixels + std::size_t(y) * surface.bytesPerRow() + std::size_t(x) * 4;
                    image.setPixel(x, y, qRgb(at[2], at[1], at[0]));
                }
        });
        return image;
    }
    std::vector<fs::path> savedScreenshots() const
    {
        std::vector<fs::path> saved;
        for (const auto& entry : fs::directory_iterator(downloads))
            if (entry.path().filename().string().starts_with("VorlixScreenshot_"))
                saved.push_back(entry.path());
        return saved;
    }

    test::DrainEventsAtEnd drain;
    test::SimulatorSandbox sandbox;
    std::optional<std::string> m_savedSetPath;
    VorlixClient client { VorlixClientEnvironment::makeLocal(1), AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;
    Observable<OpenProject> project { OpenProject::existing(ProjectReference(ClassicProjectID("c1"))) };
    std::unique_ptr<PreviewControllers> previews;
    SimulatorRuntimes runtimes;
    Analytics analytics { AnalyticsProduct::vorlix };
    std::unique_ptr<SimulatorSetupManager> setup;
    std::shared_ptr<ProjectWindowEnvironment> environment = std::make_shared<ProjectWindowEnvironment>();
    std::unique_ptr<VorlixSimulatorView> pane;
    ObservableSubscription m_publish;
    std::unique_ptr<TaskHandle> m_run;
    // What names the pictures: 4 March 2025, 09:05:07.250 local time.
    ManualClock m_wall { Date::fromUnix(QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7, 250)).toMSecsSinceEpoch() / 1000.0) };
    fs::path downloads;
};

TEST_F(PreviewControlsTest, RotateAndHomeFromThePreviewMenuReachTheSimulatedDevice)
{
    const Device phone = acquire(firstSlot());
    ASSERT_TRUE(spinUntil([&] { return previews->selectedEmbeddedPreviewTab().has_value(); }));
    const IOSurfaceRef upright = framebuffer(phone);
    ASSERT_TRUE(upright);
    ASSERT_LT(upright->width(), upright->height());

    choose("preview.rotateLeft");
    ASSERT_TRUE(spinUntil([&] {
        const IOSurfaceRef surface = framebuffer(phone);
        return surface && surface->width() > surface->height();
    })) << "the simulated device turned on its side";
    EXPECT_TRUE(spinUntil([&] { return group()->state().slot(firstSlot())->deviceOrientation != DeviceOrientation::portrait; }));

    choose("preview.goHome");
    EXPECT_EQ(test::waitForInput(phone.id.rawValue, 2), (std::vector<JSON> { button(0, true), button(0, false) }));
    // The app switcher is two presses back to back.
    previews->embeddedPreviewMenuActions().openAppSwitcher();
    EXPECT_EQ(test::waitForInput(phone.id.rawValue, 6).size(), 6u);
}

TEST_F(PreviewControlsTest, AWatchSlotTakesTheSideButtonAndNoneOfThePhoneOnlyControls)
{
    const PreviewSlotID watch = addWatchSlot();
    acquire(firstSlot());
    const Device watchDevice = acquire(watch);
    struct Member {
        const char* name;
        MenuAction EmbeddedPreviewMenuActions::*member;
        bool onPhone;
        bool onWatch;
    };
    const Member members[] = {
        { "rotateLeft", &EmbeddedPreviewMenuActions::rotateLeft, true, false },
        { "toggleAppearance", &EmbeddedPreviewMenuActions::toggleAppearance, true, false },
        { "toggleKeyboard", &EmbeddedPreviewMenuActions::toggleKeyboard, true, false },
        { "toggleIncreaseContrast", &EmbeddedPreviewMenuActions::toggleIncreaseContrast, true, false },
        { "goHome", &EmbeddedPreviewMenuActions::goHome, true, true },
        { "lock", &EmbeddedPreviewMenuActions::lock, true, true },
        { "activateSiri", &EmbeddedPreviewMenuActions::activateSiri, true, true },
        { "pressSideButton", &EmbeddedPreviewMenuActions::pressSideButton, false, true },
    };
    for (const bool onWatch : { false, true }) {
        select(onWatch ? watch : firstSlot());
        const auto bundle = previews->embeddedPreviewMenuActions();
        for (const auto& entry : members)
            EXPECT_EQ(bool(bundle.*(entry.member)), onWatch ? entry.onWatch : entry.onPhone)
                << entry.name << (onWatch ? " on the watch" : " on the phone");
        EXPECT_EQ(bool(bundle.setContentSizeCategory), !onWatch);
    }

    // Chosen on the watch, a phone-only control does nothing to it; its side button reaches it.
    const auto before = test::inputLog(watchDevice.id.rawValue).size();
    previews->rotate(RotationDirection::left);
    previews->toggleAppearance();
    choose("preview.pressSideButton");
    const auto events = test::waitForInput(watchDevice.id.rawValue, before + 2);
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(group()->state().slot(watch)->deviceOrientation, DeviceOrientation::portrait);
}

TEST_F(PreviewControlsTest, TheSlotTheLimitHoldsBackIsListedUnderPausedInThePreviewMenuAndCanStillBeChosen)
{
    // Three slots and a limit of two: the second phone waits for a device.
    const PreviewSlotID watch = addWatchSlot();
    const PreviewSlotID held = group()->addSlot(
        EmbeddedRunDestination(Family::iphone), PreviewSlotID("phone-2"), std::nullopt, std::nullopt, std::nullopt, false);
    acquire(firstSlot());
    acquire(watch);
    const auto slot = group()->slotController(held);
    bool acquired = true;
    TaskHandle acquisition([slot, &acquired](std::stop_token stop) -> Task<> { acquired = co_await slot->acquireDevice(false, stop); });
    ASSERT_TRUE(finishesAsTimeGoesBy(acquisition));
    EXPECT_FALSE(acquired);
    ASSERT_TRUE(spinUntil([&] {
        const auto runnable = previews->embeddedPreviewMenuActions().runnableSlotIDs;
        return std::ranges::find(runnable, held) == runnable.end() && runnable.size() == 2;
    })) << "the held-back slot is still counted as runnable";
    select(firstSlot());

    // The Preview menu over the window's bundle: the running tabs by family, then the held-back
    // one under "Paused", its phone struck through and dimmed.
    const auto built = menus();
    const auto preview = std::ranges::find(built, std::string("preview"), &Menu::id);
    ASSERT_NE(preview, built.end());
    std::vector<std::string> listed;
    for (const MenuItem& item : preview->items) {
        if (item.kind == MenuItem::Kind::separator)
            break;
        listed.push_back(item.id);
    }
    EXPECT_EQ(listed,
        (std::vector<std::string> { "preview.tab." + firstSlot().rawValue, "preview.tab.watch", "preview.tabs.paused", "preview.tab.phone-2" }));
    const MenuItem& heading = test::menuItem(built, "preview.tabs.paused");
    EXPECT_EQ(heading.kind, MenuItem::Kind::section);
    EXPECT_EQ(heading.title, "Paused");
    const MenuItem& paused = test::menuItem(built, "preview.tab.phone-2");
    EXPECT_EQ(paused.symbol, "iphone.slash");
    EXPECT_EQ(paused.symbolStyle, MenuItem::SymbolStyle::dimmed);
    EXPECT_FALSE(paused.isChecked);
    const MenuItem& running = test::menuItem(built, "preview.tab.watch");
    EXPECT_EQ(running.symbolStyle, MenuItem::SymbolStyle::shown);
    EXPECT_NE(running.symbol.find("applewatch"), std::string::npos) << running.symbol;
    EXPECT_TRUE(test::menuItem(built, "preview.tab." + firstSlot().rawValue).isChecked);

    // Chosen from the menu, the paused tab becomes the window's tab on show.
    choose("preview.tab.phone-2");
    ASSERT_TRUE(previews->selectedEmbeddedPreviewTab());
    EXPECT_EQ(previews->selectedEmbeddedPreviewTab()->id(), held);
    EXPECT_TRUE(test::menuItem(menus(), "preview.tab.phone-2").isChecked);
}

TEST_F(PreviewControlsTest, WithoutATabOnlyRefreshIsOfferedAndTheControlsDoNothing)
{
    const Device phone = acquire(firstSlot());
    previews->selectEmbeddedPreviewTab(std::nullopt);
    const auto bundle = previews->embeddedPreviewMenuActions();
    EXPECT_TRUE(bundle.refresh);
    EXPECT_TRUE(bundle.selectTab);
    EXPECT_EQ(bundle.contentSizeCategory, ContentSizeCategory::large);
    for (const auto member :
        { &EmbeddedPreviewMenuActions::rotateLeft, &EmbeddedPreviewMenuActions::goHome, &EmbeddedPreviewMenuActions::lock,
            &EmbeddedPreviewMenuActions::saveScreenshotToDownloads, &EmbeddedPreviewMenuActions::toggleKeyboard })
        EXPECT_FALSE(bundle.*member);
    previews->goHome();
    previews->lock();
    previews->rotate(RotationDirection::right);
    previews->saveScreenshotToDownloads();
    test::drainEvents();
    EXPECT_TRUE(test::inputLog(phone.id.rawValue).empty());
    EXPECT_TRUE(savedScreenshots().empty());
    // Refresh without code to run builds nothing.
    previews->refresh();
    test::drainEvents();
    EXPECT_TRUE(group()->status().value() == RunStatus::idle());
}

TEST_F(PreviewControlsTest, ALandscapePreviewIsSavedUprightAndTwoSavesInOneSecondGiveOneFile)
{
    ASSERT_TRUE(spinUntil([&] { return previews->selectedEmbeddedPreviewTab().has_value(); }));
    EXPECT_FALSE(previews->embeddedPreviewMenuActions().saveScreenshotToDownloads) << "nothing is saved while no slot is shown";
    // The app preview shows the slot's simulator; once its first frame is drawn it can be saved.
    ASSERT_TRUE(showSelectedSlot());
    const Device phone = group()->slotController(firstSlot())->activeDevice().value_or(Device {});
    runApp();
    ASSERT_TRUE(shownSlot());
    ASSERT_TRUE(shownSlot()->configuration().hostedDevice);
    EXPECT_EQ(shownSlot()->configuration().hostedDevice->id, phone.id);
    ASSERT_TRUE(spinUntil([&] { return bool(previews->embeddedPreviewMenuActions().saveScreenshotToDownloads); }));

    previews->rotate(RotationDirection::left);
    ASSERT_TRUE(spinUntil([&] { return group()->state().slot(firstSlot())->deviceOrientation == DeviceOrientation::landscapeLeft; }));
    ASSERT_TRUE(spinUntil([&] {
        const IOSurfaceRef surface = framebuffer(phone);
        return surface && surface->width() > surface->height();
    }));
    const QImage screen = picture(*framebuffer(phone));

    const Console::Capture console;
    previews->embeddedPreviewMenuActions().saveScreenshotToDownloads();
    ASSERT_TRUE(spinUntil([&] { return !savedScreenshots().empty(); }));
    const auto saved = savedScreenshots();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(console.lines().empty());
    const QImage upright(QString::fromStdString(saved.front().string()));
    ASSERT_EQ(upright.size(), screen.size().transposed()) << "turned back to portrait";
    // Turned a quarter anticlockwise: the screen's top-right corner is the picture's top-left.
    for (const QPoint at :
        { QPoint(10, 10), QPoint(screen.width() / 3, screen.height() / 2), QPoint(screen.width() - 20, screen.height() - 30) })
        EXPECT_EQ(upright.pixel(at.y(), screen.width() - 1 - at.x()) & 0xffffff, screen.pixel(at) & 0xffffff) << at.x() << "," << at.y();

    EXPECT_EQ(saved.front().filename(), "VorlixScreenshot_2025-03-04_at_09.05.07.png");

    // Back to portrait, a second save within the same second replaces the first picture.
    previews->rotate(RotationDirection::right);
    ASSERT_TRUE(spinUntil([&] { return group()->state().slot(firstSlot())->deviceOrientation == DeviceOrientation::portrait; }));
    ASSERT_TRUE(spinUntil([&] {
        const IOSurfaceRef surface = framebuffer(phone);
        return surface && surface->width() < surface->height();
    }));
    const QImage portrait = picture(*framebuffer(phone));
    const auto bytes = [&] {
        std::ifstream file(saved.front(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string first = bytes();
    m_wall.advance(std::chrono::milliseconds(600));
    previews->saveScreenshotToDownloads();
    ASSERT_TRUE(spinUntil([&] { return bytes() != first && !QImage(QString::fromStdString(saved.front().string())).isNull(); }));
    EXPECT_EQ(savedScreenshots().size(), 1u);
    const QImage replaced(QString::fromStdString(saved.front().string()));
    ASSERT_EQ(replaced.size(), portrait.size());
    for (const QPoint at :
        { QPoint(10, 10), QPoint(portrait.width() / 3, portrait.height() / 2), QPoint(portrait.width() - 20, portrait.height() - 30) })
        EXPECT_EQ(replaced.pixel(at) & 0xffffff, portrait.pixel(at) & 0xffffff)
            << "portrait is saved as it is, at " << at.x() << "," << at.y();
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(PreviewControlsTest, ASaveWritesOnlyItsOwnNameAndNeedsADownloadFolderAndAWayToCapture)
{
    ASSERT_TRUE(spinUntil([&] { return previews->selectedEmbeddedPreviewTab().has_value(); }));
    ASSERT_TRUE(showSelectedSlot());
    runApp();
    ASSERT_TRUE(spinUntil([&] { return previews->canSaveScreenshotToDownloads(); }));

    // A link standing at the picture's name is refused, not followed out of the folder.
    const fs::path outside = sandbox.root() / "outside.png";
    const fs::path name = downloads / "VorlixScreenshot_2025-03-04_at_09.05.07.png";
    fs::create_symlink(outside, name);
    const Console::Capture console;
    previews->saveScreenshotToDownloads();
    ASSERT_TRUE(spinUntil([&] { return !console.lines().empty(); }));
    EXPECT_TRUE(console.lines().front().starts_with("Failed to save screenshot: ")) << console.lines().front();
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(name));
    fs::remove(name);

    // No download folder: nothing is made, and nothing is said.
    fs::remove_all(downloads);
    const Console::Capture quiet;
    previews->saveScreenshotToDownloads();
    test::drainEvents();
    EXPECT_FALSE(fs::exists(downloads));
    EXPECT_TRUE(quiet.lines().empty());
}

TEST_F(PreviewControlsTest, TheComposerTakesItsScreenshotFromTheSelectedTabAsTheWindowHasItNow)
{
    auto sources = composerScreenshotSources(previews.get());
    ASSERT_TRUE(sources.xcodeSimPreview && sources.embeddedPreview && sources.agentProjectDevice);
    const auto ready = [&] {
        return std::vector<bool> { sources.xcodeSimPreview->isReady(), sources.embeddedPreview->isReady(),
            sources.agentProjectDevice->isReady() };
    };
    EXPECT_EQ(ready(), std::vector<bool>({ false, false, false })) << "no preview runs";

    ASSERT_TRUE(spinUntil([&] { return previews->selectedEmbeddedPreviewTab().has_value(); }));
    ASSERT_TRUE(showSelectedSlot());
    const Device phone = group()->slotController(firstSlot())->activeDevice().value_or(Device {});
    runApp();
    // The Simulator app runs nothing; a classic project has no project server's device.
    ASSERT_TRUE(spinUntil([&] { return sources.embeddedPreview->isReady(); }));
    EXPECT_EQ(ready(), std::vector<bool>({ false, true, false }));
    EXPECT_FALSE(sources.agentProjectDevice->canCapture());

    previews->rotate(RotationDirection::left);
    ASSERT_TRUE(spinUntil([&] { return sources.embeddedPreview->orientation() == DeviceOrientation::landscapeLeft; }));
    ASSERT_TRUE(spinUntil([&] {
        const IOSurfaceRef surface = framebuffer(phone);
        return surface && surface->width() > surface->height();
    }));
    const QImage screen = picture(*framebuffer(phone));
    const SimulatorScreenshot raw = awaitTask(sources.embeddedPreview->captureScreenshot());
    const QImage captured = QImage::fromData(raw.data.data(), static_cast<int>(raw.data.size()), "PNG");
    EXPECT_EQ(captured.size(), screen.size()) << "the raw capture; the composer turns it upright";

    // The window's previews gone, no source is ready or captures.
    previews.reset();
    EXPECT_EQ(ready(), std::vector<bool>({ false, false, false }));
    EXPECT_EQ(sources.embeddedPreview->orientation(), DeviceOrientation::portrait);
    EXPECT_THROW(awaitTask(sources.embeddedPreview->captureScreenshot()), RunDestinationError);
}

} // namespace
} // namespace vorlix
