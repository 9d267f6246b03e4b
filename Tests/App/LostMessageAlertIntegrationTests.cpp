#include "App/ClassicSendRig.h"

#include "App/Shell/InFlightSends.h"
#include "App/Shell/LostMessageAlert.h"
#include "Base/Process/Process.h"
#include "Base/Settings/UserDefaults.h"

#include <QAbstractButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace vorlix {
namespace {

using test::ClassicSendRig;
using test::FakeMessagesServer;
using test::spinUntil;

OpenProject classicProject(const std::string& id)
{
    return OpenProject::existing(ProjectReference(ClassicProjectID(id)));
}

// A project window's value and the alert over it, signed in or not.
struct AlertWindow {
    QWidget window;
    Observable<OpenProject> project;
    bool signedIn = true;
    std::unique_ptr<LostMessageAlert> alert;

    explicit AlertWindow(OpenProject shown, bool isSignedIn = true) : project(std::move(shown)), signedIn(isSignedIn)
    {
        alert = std::make_unique<LostMessageAlert>(
            Binding<OpenProject>::of(project), [this] { return signedIn; }, UserDefaults::standard(), &window);
    }
    ~AlertWindow() { alert.reset(); }
    bool isShowing() const { return alert->alert() != nullptr; }
};

TEST(LostMessageAlert, IsShownOnceForARecordedProjectAndOnlyWhileSignedIn)
{
    InFlightSends::recordSendInProgress("c1", *UserDefaults::standard());
    {
        AlertWindow signedOut(classicProject("c1"), false);
        EXPECT_FALSE(signedOut.isShowing());
    }
    {
        AlertWindow first(classicProject("c1"));
        ASSERT_TRUE(first.isShowing());
        EXPECT_EQ(first.alert->alert()->text().toStdString(), "Message failed to send");
        EXPECT_EQ(first.alert->alert()->informativeText().toStdString(), LostMessageAlert::message);
        first.alert->alert()->buttons().front()->click();
        EXPECT_TRUE(spinUntil([&] { return !first.isShowing(); }));
    }
    AlertWindow reopened(classicProject("c1"));
    EXPECT_FALSE(reopened.isShowing());

    // Turning to a recorded project shows it; agent and new windows never do.
    InFlightSends::recordSendInProgress("c2", *UserDefaults::standard());
    AlertWindow agent(OpenProject::existing(ProjectReference(AgentProjectID("c2"))));
    AlertWindow fresh(OpenProject::makeNew(ProjectSource::classic));
    EXPECT_FALSE(agent.isShowing());
    EXPECT_FALSE(fresh.isShowing());
    reopened.project.set(classicProject("c2"));
    EXPECT_TRUE(reopened.isShowing());
    EXPECT_FALSE(InFlightSends::consumeSendInProgress("c2", *UserDefaults::standard()));
}

// Run only as the child of the test below: a classic send of p1 against the parent's servers,
// left running until the parent kills this process.
TEST(LostMessageAlert, DISABLED_ChildSendsUntilKilled)
{
    const char* configHome = std::getenv("VORLIX_TEST_SHARED_CONFIG_HOME");
    const char* port = std::getenv("VORLIX_TEST_EDIT_STREAM_PORT");
    ASSERT_TRUE(configHome && port);
    ::setenv("XDG_CONFIG_HOME", configHome, 1);
    const BundleInfo::Override bundle(test::classicTestBundle());
    VorlixClient client { VorlixClientEnvironment::makeLocal(std::stoi(port)), AnalyticsProduct::vorlix };
    VorlixClient::Session session(client, "token", test::user("u1"));
    session.store({}, {}, { test::project("p1") });
    const auto manager = ProjectStateManager::make(nullptr);
    manager->state(classicProject("p1"))->message.set("hello");
    manager->sendMessage(session, classicProject("p1"), ProjectStateManager::HistoryOverwrite::askFirst, {});
    spinUntil([] { return false; }, std::chrono::hours(1));
}

TEST(LostMessageAlert, AProcessKilledDuringASendLeavesTheRecordForTheNextStart)
{
    ClassicSendRig rig;
    rig.agent.api.enqueue(FakeMessagesServer::stalled("Thinking"));
    // The child's settings folder is one this process has not read yet, as at a new start.
    const std::string configHome = std::string(std::getenv("HOME")) + "/next-start-config";
    std::filesystem::create_directories(configHome);
    std::filesystem::permissions(configHome, std::filesystem::perms::owner_all);
    auto environment = Process::Environment::current();
    environment.set("VORLIX_TEST_SHARED_CONFIG_HOME", configHome);
    environment.set("VORLIX_TEST_EDIT_STREAM_PORT", std::to_string(rig.service.server.port()));
    auto child = Process::start({ .arguments = { std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                                      "--gtest_filter=LostMessageAlert.DISABLED_ChildSendsUntilKilled" },
        .environment = environment,
        .standardOutput = Process::Output::Discard,
        .standardError = Process::Output::Discard });
    // The answer has begun: the send is under way in the child.
    ASSERT_TRUE(spinUntil([&] { return !rig.agent.api.streamedRequests().empty(); }, std::chrono::seconds(30)));
    child->kill();
    const auto status = test::awaitTask(child->wait());
    EXPECT_EQ(status, Process::ExitStatus::signaled(SIGKILL));

    // The next start reads the settings the killed process left.
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    AlertWindow window(classicProject("p1"));
    EXPECT_TRUE(window.isShowing());
}

} // namespace
} // namespace vorlix
