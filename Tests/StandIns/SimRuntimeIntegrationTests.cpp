/*
 * Starts real runtime processes for devices in a sandboxed set and checks that the store's
 * records, simctl's answers and the processes themselves agree. The fixture starts a runtime
 * directly or goes through simctl, while store looks at the same set from the test's side. A
 * device's state is put together from its settled record, a transition that may be under way and
 * whether its runtime is alive; the later tests take these apart by abandoning transitions and
 * killing processes.
 */
#include "Base/Process/Process.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"
#include "StandIns/SimRuntime/RuntimeControl.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
namespace rc = standin::runtimecontrol;
using namespace std::chrono_literals;
using standin::DeviceSetStore;
using test::SimulatorSandbox;

class SimRuntimeTest : public ::testing::Test {
protected:
    // A runtime started as boot starts one, without the frameworks.
    UUID startRuntime()
    {
        const auto record = store.createDevice("Direct", "type", "runtime");
        rc::startDetached({ SimulatorSandbox::runtimePath().string(), "--set", sandbox.deviceSet().string(), "--udid", record.udid.uuidString(), "--detach" },
            sandbox.root() / "runtime.log");
        // The connection is dropped at once; opening it proves that the runtime is up before the
        // caller goes on. Failure throws because gtest's ASSERT macros work only in functions that
        // return void.
        if (!rc::Connection::open(record.udid, 10s))
            throw std::runtime_error("the runtime did not answer");
        return record.udid;
    }

    Process::Result simctl(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), { "xcrun", "simctl", "--set", sandbox.deviceSet().string() });
        return test::awaitTask(Process::run({ .arguments = std::move(arguments) }));
    }

    // The state of the set's only device as the tool lists it.
    std::string listedState()
    {
        // The key has to name the runtime that createPhone uses, and at() throws if the set lists
        // no device under it.
        const JSON listed = JSON::parse(simctl({ "list", "-j" }).standardOutput);
        return listed.at("devices").at("com.apple.CoreSimulator.SimRuntime.iOS-18-2").at(0).at("state").get<std::string>();
    }

    UUID createPhone()
    {
        const auto made = simctl({ "create", "Phone", "com.apple.CoreSimulator.SimDeviceType.iPhone-16-Pro", "com.apple.CoreSimulator.SimRuntime.iOS-18-2" });
        // The output is expected to be the UDID and a newline, so the last character goes: 37
        // characters become 36. Empty output subtracts 0, which keeps the unsigned size from
        // wrapping.
        const auto udid = UUID::fromString(made.standardOutput.substr(0, made.standardOutput.size() - (made.standardOutput.empty() ? 0 : 1)));
        if (!made.status.isSuccess() || !udid)
            throw std::runtime_error("simctl create failed: " + made.standardError);
        return *udid;
    }

    void setBootDuration(double seconds)
    {
        const fs::path profile = sandbox.root() / "Library/Developer/CoreSimulator/Profiles/Runtimes/iOS 18.2.simruntime/Contents/Resources/profile.plist";
        // The whole profile is read before the stream truncates the file, so its other values are
        // kept. The stream is a temporary, closed at the end of its statement, so the next boot
        // finds a complete file.
        JSON values = *readPropertyListFile(profile);
        values["bootDuration"] = seconds;
        std::ofstream(profile, std::ios::trunc) << propertyListXML(values);
    }

    // Declared before store, which is built from its deviceSet(): members are initialized in this
    // order and destroyed in reverse.
    SimulatorSandbox sandbox;
    DeviceSetStore store { sandbox.deviceSet() };
};

TEST_F(SimRuntimeTest, PrintsItsVersionAndRefusesASecondProcessForTheSameDevice)
{
    const auto version = test::awaitTask(Process::run({ .arguments = { SimulatorSandbox::runtimePath().string(), "--version" } }));
    EXPECT_TRUE(version.status.isSuccess());
    EXPECT_EQ(version.standardOutput, "vorlix-simruntime 1\n");

    const UUID udid = startRuntime();
    EXPECT_TRUE(store.isRuntimeAlive(udid));
    const auto second = test::awaitTask(Process::run({ .arguments = { SimulatorSandbox::runtimePath().string(), "--set",
        sandbox.deviceSet().string(), "--udid", udid.uuidString() } }));
    EXPECT_FALSE(second.status.isSuccess());
    EXPECT_NE(second.standardError.find("already running"), std::string::npos);
    // The socket's folder is the user's alone.
    EXPECT_EQ(fs::status(rc::controlFolder(udid)).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(SimRuntimeTest, TheSandboxEndsARuntimeItsTestLeftRunningByItsRecordedPid)
{
    const UUID udid = startRuntime();
    const auto pid = store.runtimePid(udid);
    ASSERT_TRUE(pid);
    EXPECT_EQ(SimulatorSandbox::endRuntimes(sandbox.deviceSet()), 0);
    EXPECT_FALSE(store.isRuntimeAlive(udid));
    // A stale pid file whose process is gone is never signalled.
    std::ofstream(store.runtimePidPath(udid), std::ios::trunc) << ::getpid() << "\n";
    // The file now holds the test's own live pid, so going by the number alone would signal the
    // test itself.
    EXPECT_EQ(SimulatorSandbox::endRuntimes(sandbox.deviceSet()), 0);
}

TEST_F(SimRuntimeTest, LetsGoOfItsDeviceBeforeItHangsUpOnAShutdown)
{
    const UUID udid = startRuntime();
    const auto pid = store.runtimePid(udid);
    ASSERT_TRUE(pid);
    const auto connection = rc::Connection::open(udid, 2s);
    ASSERT_TRUE(connection);
    const auto answer = connection->request({ { "type", "shutdown" } }, 2s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("type", ""), "ok");
    // From here on nothing polls: each check must hold as soon as the connection has closed, or a
    // boot that follows could meet leftovers.
    ASSERT_TRUE(connection->waitForHangUp(5s));
    // The hang-up is the end for whoever shuts the device down: nothing of the runtime is
    // left that a new boot of it would trip over, even if its process is still ending.
    EXPECT_FALSE(store.isRuntimeAlive(udid));
    EXPECT_FALSE(fs::exists(store.runtimePidPath(udid)));
    // Its control folder too (asked for by path: naming the socket would make the folder again).
    const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(runtimeFolder);
    EXPECT_FALSE(fs::exists(fs::path(runtimeFolder) / "vorlix-sim" / udid.uuidString()));
}

TEST_F(SimRuntimeTest, RefusesAControlConnectionOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to connect as another user that can still reach the private folder";
    const UUID udid = startRuntime();
    const std::string path = rc::socketPath(udid).string();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The extra byte is the terminating NUL; the path and its NUL must fit in sun_path. The
    // address is made before the fork, so the child inherits it ready for use.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const std::string hello = R"({"type":"hello"})";

    // The child becomes "nobody" but keeps the right to pass the folder's mode, so only the
    // runtime's own check of the peer can turn it away. Exit 0: turned away; 1: answered.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_KEEPCAPS, 1);
        // The group IDs go first: once the user ID is given up, the effective capabilities needed
        // to change them are gone. The child leaves through _exit so that it does not run the exit
        // handlers or flush the buffers it copied from the test process.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        // PR_SET_KEEPCAPS keeps the permitted set across the change of user, but the effective set
        // is cleared, so this one capability is raised again and the rest are dropped. Version 3
        // takes two 32-bit words; CAP_DAC_OVERRIDE is number 1, so its bit is 2 in the first word.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};
        data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
        if (::syscall(SYS_capset, &header, data) != 0)
            ::_exit(4);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            ::_exit(5);
        ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        char answer[256];
        // recv gives 0 when the runtime hangs up and -1 on an error; both count as turned away.
        const ssize_t got = ::recv(fd, answer, sizeof(answer), 0);
        ::_exit(got > 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered another user; 3-5: the child could not set itself up";
    // Its own user is still answered.
    EXPECT_TRUE(rc::Connection::open(udid, 2s));
}

TEST_F(SimRuntimeTest, ConcurrentChangesToTheSetLoseNothing)
{
    const auto watch = store.createDevice("Watch", "w", "r");
    std::vector<DeviceSetStore::DeviceRecord> phones;
    for (int i = 0; i < 6; ++i)
        phones.push_back(store.createDevice("Phone " + std::to_string(i), "p", "r"));
    std::vector<std::thread> writers;
    // Each thread pairs its phone with the same watch, so six writes compete for one set, and a
    // lost update would leave fewer than six pairs.
    for (const auto& phone : phones)
        writers.emplace_back([&, phone] { store.createPair(watch.udid, phone.udid); });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(store.pairs().size(), phones.size());
    // Names stay inside the records: a hostile one names no folder.
    const auto odd = store.createDevice("../../outside; rm -rf ~", "p", "r");
    EXPECT_EQ(store.device(odd.udid)->name, "../../outside; rm -rf ~");
    // Used as a folder name inside the set, the two ../ steps would lead here.
    EXPECT_FALSE(fs::exists(sandbox.deviceSet().parent_path().parent_path() / "outside; rm -rf ~"));
    EXPECT_EQ(store.devices().size(), phones.size() + 2);
    // Deleting a device takes its pairs with it.
    EXPECT_TRUE(store.deleteDevice(watch.udid));
    EXPECT_TRUE(store.pairs().empty());
}

TEST_F(SimRuntimeTest, AChangeOfStateUnderWayIsReadFromItsTransitionAndNeverWrittenIntoTheRecord)
{
    using Record = DeviceSetStore::DeviceRecord;
    const auto made = store.createDevice("Phone", "p", "r");
    const fs::path file = store.deviceFolder(made.udid) / "device.plist";
    // Reads the state from the file itself, past the store; -1 stands for a missing file or state.
    auto written = [&] { return readPropertyListFile(file).value_or(JSON::object()).value("state", std::int64_t(-1)); };
    // Replacing the file with a new one would show as another inode number; 0 means that stat
    // failed.
    auto inode = [&] {
        struct stat status { };
        return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    const auto any = [](const Record&) { return true; };
    // beginTransition asks such a predicate about the state as it reads now, a running transition
    // included, before it lets a change start.
    const auto onlyShutDown = [](const Record& record) { return record.state == DeviceSetStore::shutdown; };

    {
        // The transition lasts as long as this object; the end of the block abandons it.
        auto boot = store.beginTransition(made.udid, DeviceSetStore::booting, onlyShutDown);
        ASSERT_TRUE(boot);
        EXPECT_EQ(store.device(made.udid)->state, DeviceSetStore::booting);
        EXPECT_EQ(store.devices().at(0).state, DeviceSetStore::booting);
        EXPECT_EQ(written(), DeviceSetStore::shutdown);
        // A second boot reads the first one's state and is refused.
        EXPECT_FALSE(store.beginTransition(made.udid, DeviceSetStore::booting, onlyShutDown));
    }
    // Gone without being finished: the record as it was, and no file left behind.
    EXPECT_EQ(store.device(made.udid)->state, DeviceSetStore::shutdown);
    EXPECT_FALSE(fs::exists(store.transitionPath(made.udid)));

    auto boot = store.beginTransition(made.udid, DeviceSetStore::booting, onlyShutDown);
    ASSERT_TRUE(boot);
    // Finishing takes the transition over, and only now does the lambda's change reach the record.
    ASSERT_TRUE(store.finishTransition(std::move(*boot), [](Record& record) { record.state = DeviceSetStore::booted; }));
    EXPECT_EQ(written(), DeviceSetStore::booted);
    EXPECT_EQ(store.device(made.udid)->state, DeviceSetStore::booted);
    EXPECT_FALSE(fs::exists(store.transitionPath(made.udid)));
    // A change that changes nothing leaves the file itself alone.
    const auto before = inode();
    EXPECT_TRUE(store.update(made.udid, [](Record&) { }));
    EXPECT_EQ(inode(), before);

    // A shutdown whose runtime died lets a boot in; when the shutdown ends, the boot's state stays.
    {
        auto shutdown = store.beginTransition(made.udid, DeviceSetStore::shuttingDown, any);
        ASSERT_TRUE(shutdown);
        auto next = store.beginTransition(made.udid, DeviceSetStore::booting, any);
        ASSERT_TRUE(next);
        // The older shutdown writes its result into the record, but the newer boot still covers
        // it. The written state shows once next goes out of scope.
        ASSERT_TRUE(store.finishTransition(std::move(*shutdown), [](Record& record) { record.state = DeviceSetStore::shutdown; }));
        EXPECT_EQ(store.device(made.udid)->state, DeviceSetStore::booting);
    }
    EXPECT_EQ(store.device(made.udid)->state, DeviceSetStore::shutdown);
}

TEST_F(SimRuntimeTest, SimctlCreatesListsBootsShutsDownAndDeletesOverTheStore)
{
    const auto udid = std::optional(createPhone());
    auto state = [&] { return listedState(); };
    EXPECT_EQ(state(), "Shutdown");
    ASSERT_TRUE(simctl({ "boot", udid->uuidString() }).status.isSuccess());
    EXPECT_EQ(state(), "Booted");
    EXPECT_TRUE(store.isRuntimeAlive(*udid));

    struct Row {
        std::vector<std::string> arguments;
        std::string standardError;
    };
    // Each message is matched in full. A booted device can be neither booted again nor deleted,
    // and "../" before a good UDID makes it invalid instead of being followed as a path.
    const std::vector<Row> refusals = {
        { { "boot", udid->uuidString() },
            "An error was encountered processing the command (domain=com.apple.CoreSimulator.SimError, code=405):\n"
            "Unable to boot device in current state: Booted\n" },
        { { "delete", udid->uuidString() },
            "An error was encountered processing the command (domain=com.apple.CoreSimulator.SimError, code=405):\n"
            "Unable to delete a device in the current state: Booted\n" },
        { { "create", "X", "no.such.type", "com.apple.CoreSimulator.SimRuntime.iOS-18-2" },
            "An error was encountered processing the command (domain=com.apple.CoreSimulator.SimError, code=2):\nInvalid device type: no.such.type\n" },
        { { "shutdown", "../" + udid->uuidString() },
            "An error was encountered processing the command (domain=com.apple.CoreSimulator.SimError, code=404):\nInvalid device: ../"
                + udid->uuidString() + "\n" },
    };
    for (const Row& row : refusals) {
        SCOPED_TRACE(row.arguments[0]);
        const auto refused = simctl(row.arguments);
        EXPECT_FALSE(refused.status.isSuccess());
        EXPECT_EQ(refused.standardError, row.standardError);
    }

    ASSERT_TRUE(simctl({ "shutdown", "all" }).status.isSuccess());
    EXPECT_EQ(state(), "Shutdown");
    EXPECT_FALSE(store.isRuntimeAlive(*udid));
    ASSERT_TRUE(simctl({ "delete", udid->uuidString() }).status.isSuccess());
    EXPECT_TRUE(store.devices().empty());
    EXPECT_EQ(simctl({ "list" }).standardOutput, "== Devices ==\n");
}

TEST_F(SimRuntimeTest, ABootOrShutdownWhoseToolIsKilledMidwayLeavesTheStateTheRecordLastSettledIn)
{
    const UUID udid = createPhone();
    const auto record = store.device(udid);

    // Killed while booting: its runtime may be up, but the boot never ended.
    setBootDuration(61);
    // start returns while the tool still runs, which leaves time to kill it; simctl() would wait
    // for its end. The boot duration of 61 keeps it from finishing first.
    auto boot = Process::start({ .arguments = { "xcrun", "simctl", "--set", sandbox.deviceSet().string(), "boot", udid.uuidString() } });
    // Both conditions are needed: the runtime must be up, and the boot must not have settled yet.
    ASSERT_TRUE(test::spinUntil([&] { return store.isRuntimeAlive(udid) && store.device(udid)->state == DeviceSetStore::booting; }));
    EXPECT_EQ(listedState(), "Booting");
    ::kill(boot->pid(), SIGKILL);
    test::awaitTask(boot->wait());
    EXPECT_EQ(listedState(), "Shutdown");
    // The record is whole and as it was before the boot.
    EXPECT_TRUE(store.device(udid) == record);
    // It boots again, taking over the runtime that was left.
    setBootDuration(0);
    const auto left = store.runtimePid(udid);
    ASSERT_TRUE(simctl({ "boot", udid.uuidString() }).status.isSuccess());
    EXPECT_EQ(listedState(), "Booted");
    // The same pid shows that the boot adopted the running process instead of starting another.
    EXPECT_EQ(store.runtimePid(udid), left);

    // Killed while shutting down a runtime that does not answer (stopped): still booted.
    ASSERT_TRUE(left);
    ::kill(*left, SIGSTOP);
    // A stopped process still exists but answers nothing, so the tool stays in its shutdown long
    // enough to be seen and killed.
    auto shutdown = Process::start({ .arguments = { "xcrun", "simctl", "--set", sandbox.deviceSet().string(), "shutdown", udid.uuidString() } });
    ASSERT_TRUE(test::spinUntil([&] { return store.device(udid)->state == DeviceSetStore::shuttingDown; }));
    ::kill(shutdown->pid(), SIGKILL);
    test::awaitTask(shutdown->wait());
    // The record still says booted and the stopped process still exists, so once the tool's
    // transition is gone the device reads as booted.
    EXPECT_EQ(listedState(), "Booted");
    ::kill(*left, SIGKILL);
    ASSERT_TRUE(test::spinUntil([&] { return !store.isRuntimeAlive(udid); }));
    // No tool settled a shutdown here: a booted record whose runtime is dead reads as shut down.
    EXPECT_EQ(listedState(), "Shutdown");
}

} // namespace
} // namespace vorlix
