/*
 * Moves text between the real desktop clipboard and a booted device's pasteboard, and checks that
 * each follows the other while the device is registered for syncing. The fixture boots a phone in
 * its own pool and reads the device side over a control connection; the desktop side is seen
 * through QClipboard and through xclip, a separate client. Clipboard changes arrive through the
 * event loop, so tests wait for a text to show up before they take the next step.
 */
#include "Base/Process/Process.h"
#include "Base/Settings/UserDefaults.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::spinUntil;

// The clipboard as another X client sees it. The event loop runs meanwhile: the clipboard's
// owner may be this process.
std::string xclipRead()
{
    // A failing xclip reads as an empty string, so a caller polling in spinUntil simply tries
    // again.
    const auto result = awaitTask(Process::run({ .arguments = { "xclip", "-selection", "clipboard", "-o" } }), 10s);
    return result.status.isSuccess() ? result.standardOutput : std::string();
}

// xclip keeps serving the text from the background until another client takes the clipboard.
void xclipWrite(const std::string& text)
{
    // Output is discarded, not piped: the xclip left in the background inherits it and would keep
    // a pipe open until it loses the clipboard.
    auto writer = Process::start({ .arguments = { "xclip", "-selection", "clipboard", "-i" }, .standardInput = Process::Stdin::Pipe,
        .standardOutput = Process::Output::Discard, .standardError = Process::Output::Discard });
    writer->writeStandardInput(text);
    // xclip reads its input to the end before it serves the text, so the wait below needs this
    // close.
    writer->closeStandardInput();
    awaitTask(writer->wait());
}

class SimulatorPasteboardTest : public ::testing::Test {
protected:
    // The device set variable has to be in place before the pool is first used by a test.
    void SetUp() override
    {
        ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), sandbox.deviceSet().c_str(), 1);
        SimulatorBudget::Setting::write(SimulatorBudget::fixed(2), *UserDefaults::standard());
        // Passing true looks the folder up again, past the one cached from an earlier sandbox.
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
    }
    void TearDown() override
    {
        // Lets a dialog hold that is still pending run out, and the events it causes run, while
        // the pool and the sandbox still exist.
        sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
        test::drainEvents();
        ::unsetenv(std::string(CoreDeviceSet::pathVariable).c_str());
    }

    // Borrows a phone and boots it. The boot is driven by hand because the sandbox's clock must be
    // moved while it is under way.
    Device bootedPhone()
    {
        const DeviceBorrowResult result = awaitTask(pool.borrowDevice(
            DeviceRequest { .name = {}, .deviceFamily = Device::Family::iphone, .runtime = {}, .shouldPrioritize = false }));
        const Device device = *result.device();
        // A new device holds the crash dialog off for a while on the clock; let that pass.
        auto state = std::make_shared<test::detail::AwaitState<Device>>();
        auto boot = test::detail::driveTask<Device>(state, pool.bootDevice(device, BootOptions::defaultOptions()));
        // The clock jumps a full hold on each pass, so a hold that begins during one pass is over
        // by the next.
        EXPECT_TRUE(spinUntil([&] {
            sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
            return state->done;
        }));
        EXPECT_FALSE(state->error);
        return device;
    }

    // The device's own pasteboard, through its runtime.
    JSON devicePasteboard(const Device& device, JSON message = { { "type", "pasteboard-get" } })
    {
        const auto connection = standin::runtimecontrol::Connection::open(device.id.rawValue, 5s);
        return connection ? connection->request(message, 5s).value_or(JSON()) : JSON();
    }
    std::string deviceText(const Device& device) { return devicePasteboard(device).value("text", ""); }

    // Declared before the pool, so it is built first and destroyed last.
    test::SimulatorSandbox sandbox;
    EmbeddedDevicePool pool;
};

TEST_F(SimulatorPasteboardTest, TheDesktopClipboardAndTheDevicePasteboardFollowEachOther)
{
    // QClipboard needs a QGuiApplication; a plain QCoreApplication would stop the test here.
    ASSERT_TRUE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
    const Device phone = bootedPhone();
    const CoreDevice running = awaitTask(pool.coreDevice(phone));

    // The desktop's clipboard holds text: the first transfer takes it into the device.
    xclipWrite("copied on the desktop");
    // Without this wait the first transfer could still read the clipboard's older content.
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::clipboard()->text() == "copied on the desktop"; }));
    awaitTask(pool.pasteboardSyncRegistry().registerDevice(phone, running));
    ASSERT_TRUE(pool.pasteboardSyncRegistry().registrations().contains(phone.id));
    // Read without polling: awaiting the registration includes the first transfer.
    EXPECT_EQ(deviceText(phone), "copied on the desktop");

    // Copied in the device: the desktop's other clients see it.
    devicePasteboard(phone, { { "type", "pasteboard-set" }, { "text", "copied in the simulator" } });
    EXPECT_TRUE(spinUntil([] { return QGuiApplication::clipboard()->text() == "copied in the simulator"; }));
    // Asking a second client shows that the text was published, not just held in this process.
    EXPECT_TRUE(spinUntil([] { return xclipRead() == "copied in the simulator"; }));

    // Copied on the desktop again: the device follows.
    xclipWrite("copied on the desktop again");
    EXPECT_TRUE(spinUntil([&] { return deviceText(phone) == "copied on the desktop again"; }));

    // Sync off with the loan: the device keeps what it had.
    pool.pasteboardSyncRegistry().unregisterDevice(phone);
    xclipWrite("after the loan");
    // The new text must have reached this process, and leftover events must have run, before an
    // unchanged device proves that syncing stopped.
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::clipboard()->text() == "after the loan"; }));
    test::drainEvents();
    EXPECT_EQ(deviceText(phone), "copied on the desktop again");
}

TEST_F(SimulatorPasteboardTest, AnEmptyDesktopClipboardTakesTheDevicesContent)
{
    const Device phone = bootedPhone();
    QGuiApplication::clipboard()->clear();
    // Set before registration, so it is the first transfer that has to carry the text across.
    devicePasteboard(phone, { { "type", "pasteboard-set" }, { "text", "already in the simulator" } });
    awaitTask(pool.pasteboardSyncRegistry().registerDevice(phone, awaitTask(pool.coreDevice(phone))));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "already in the simulator");
    EXPECT_TRUE(spinUntil([] { return xclipRead() == "already in the simulator"; }));
    pool.pasteboardSyncRegistry().removeAll();
}

TEST_F(SimulatorPasteboardTest, AFailingFirstPushSwitchesSyncOffAgain)
{
    const Device phone = bootedPhone();
    xclipWrite("copied on the desktop");
    // With text on the desktop the first transfer goes towards the device, which is the direction
    // that needs push.
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::clipboard()->text() == "copied on the desktop"; }));
    ObjectRuntime::recordSends();
    // Removed after the boot and put back before the checks, so the fault covers the registration
    // alone.
    ObjectRuntime::setFaults({ .removedSelectors = { { "SimPasteboardPlus.SimPasteboardInterface", "push" } } });
    awaitTask(pool.pasteboardSyncRegistry().registerDevice(phone, awaitTask(pool.coreDevice(phone))));
    ObjectRuntime::setFaults({});
    EXPECT_TRUE(pool.pasteboardSyncRegistry().registrations().empty());
    EXPECT_TRUE(pool.pasteboardSyncRegistry().pendingBorrowTokens().empty());
    const auto sends = ObjectRuntime::sends();
    // One enable is matched by one disable, so the failure leaves no syncing switched on behind an
    // empty registry.
    EXPECT_EQ(std::ranges::count(sends, RtSend { "SimPasteboardPlus.SimPasteboardInterface", "enableRemoteAutosync" }), 1);
    EXPECT_EQ(std::ranges::count(sends, RtSend { "SimPasteboardPlus.SimPasteboardInterface", "disableRemoteAutosync" }), 1);
    EXPECT_EQ(deviceText(phone), "");
}

} // namespace
} // namespace vorlix
