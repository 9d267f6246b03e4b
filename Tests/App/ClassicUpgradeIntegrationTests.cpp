/*
 * Takes a classic project through its upgrade to an agent project, from the confirmation alert to
 * the new project's window, with the alerts wired to callbacks that record. UpgradeRig joins two
 * sides: the classic session, whose stream supplies the live code, and the project server, whose
 * received messages show what was asked for. Confirming loads the content, turns it into a
 * payload, sends that to the server and then opens the new project. The load is asynchronous, so
 * the tests spin the event loop until an outcome shows before they check it. The last test takes
 * the content loader alone and checks whose stream it uses.
 */
#include "App/ClassicSendRig.h"
#include "App/SendRig.h"

#include "App/Projects/ClassicProjectContent.h"
#include "App/Projects/UpgradeToAgentAlerts.h"
#include "AppServer/Server/AppServer.h"
#include "Service/Streams/EditorSocketConnection.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vorlix {
namespace {

using test::awaitTask;
using test::ClassicSendRig;
using test::SendRig;
using test::spinUntil;

// The project server of SendRig, which records what it is asked (its own work on an upgrade
// reaches the online service, which is not here), and the classic session beside it.
struct UpgradeRig {
    // Members are destroyed in reverse order, so the classic session goes before the project
    // server.
    SendRig server;
    ClassicSendRig classic;
    std::vector<OpenProject> opened;
    std::vector<std::string> dismissed;

    explicit UpgradeRig(const std::string& code = "let a = 1", const std::function<void(JSON&)>& adjust = {}) : classic(code, adjust) { }
    UpgradeToAgentAlerts::Services services()
    {
        // The lambdas capture the rig and look up session and controller when called, so the rig
        // must outlive the alerts. The tests declare the alerts after it for that reason.
        return { [this] { return classic.session.get(); }, [this] { return server.controller; },
            { [this](const OpenProject& project) { opened.push_back(project); },
                [this](std::string_view id) { dismissed.emplace_back(id); } } };
    }
    // Returns a copy, so a record taken before an upgrade can be compared with the one held
    // afterwards.
    ClassicProject record() const { return classic.session->projects().at(ClassicProjectID("p1")); }
    std::vector<AppServerClientMessage::UpgradeClassicProject> upgrades() const
    {
        return server.sent<AppServerClientMessage::UpgradeClassicProject>();
    }
};

TEST(ClassicUpgrade, EmptyLiveCodeIsRefusedAndNothingIsSent)
{
    // The empty string becomes the code in the stream's first content: the load itself succeeds,
    // and it is the missing code that stops the upgrade.
    UpgradeRig rig("");
    const Console::Capture quiet;
    QWidget host;
    UpgradeToAgentAlerts alerts(rig.services(), &host);
    alerts.setPendingProject(rig.record());
    ASSERT_TRUE(alerts.confirmationAlert());
    EXPECT_EQ(alerts.confirmationAlert()->text().toStdString(), "Upgrade to Vorlix Agent");
    alerts.confirm();
    // Confirming clears the pending project and its alert at once, while the failure arrives only
    // after the load, hence the spin below.
    EXPECT_FALSE(alerts.pendingProject());
    EXPECT_FALSE(alerts.confirmationAlert());
    ASSERT_TRUE(spinUntil([&] { return alerts.failureAlert() != nullptr; }));
    EXPECT_EQ(alerts.failureAlert()->text().toStdString(), "Upgrade Failed");
    EXPECT_EQ(alerts.failureAlert()->informativeText().toStdString(), "No code is available yet for this project.");
    EXPECT_TRUE(rig.upgrades().empty());
    EXPECT_TRUE(rig.opened.empty());
    // The load's own stream is closed again.
    EXPECT_TRUE(spinUntil([&] { return rig.classic.service.server.openConnectionCount() == 0; }));
}

TEST(ClassicUpgrade, CancellingAsksNothingMore)
{
    UpgradeRig rig;
    QWidget host;
    UpgradeToAgentAlerts alerts(rig.services(), &host);
    alerts.setPendingProject(rig.record());
    alerts.cancel();
    EXPECT_FALSE(alerts.pendingProject());
    EXPECT_FALSE(alerts.confirmationAlert());
    // Lets queued work run first; a connection started late would otherwise be missed by the
    // count.
    test::drainEvents();
    EXPECT_EQ(rig.classic.service.server.connectionCount(), 0u);
}

TEST(ClassicUpgrade, PayloadCarriesTheLiveContentAndTheComposedIcon)
{
    ClassicProject project = test::project("p1", "Weather");
    const struct {
        const char* name;
        ClassicProjectContent content;
        std::vector<std::string> keys;
        std::map<std::string, std::string> messages;
    } cases[] = {
        { "capabilities with and without a message", { "let a = 1", "2", "", { "camera", "location" }, { { "camera", "To scan" } }, "red" },
            { "camera", "location" }, { { "camera", "To scan" } } },
        { "no capabilities", { "let a = 1", "2", "17.0", {}, {}, "red" }, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name comes from the project record, the id from the caller and the rest from the
        // content. In the first case location has no message, so it is among the keys but not in
        // the message map.
        const auto payload = UpgradeToAgentAlerts::payload(project, c.content, "n1");
        EXPECT_EQ(payload.id, AgentProjectID("n1"));
        EXPECT_EQ(payload.name, "Weather");
        EXPECT_EQ(payload.code, "let a = 1");
        EXPECT_EQ(payload.version, "2");
        EXPECT_EQ(payload.minOSVersion, c.content.minOSVersion) << "no default is put in";
        EXPECT_EQ(payload.capabilityKeys, c.keys);
        EXPECT_EQ(payload.capabilityMessages, c.messages);
        // No icon of the service's: the composed icon, drawn as PNG.
        ASSERT_GE(payload.iconData.size(), 8u);
        // The size check above keeps begin() + 4 within the data.
        EXPECT_EQ(Data(payload.iconData.begin(), payload.iconData.begin() + 4), (Data { 0x89, 'P', 'N', 'G' }));
        EXPECT_FALSE(payload.iconIsComposer);
    }
}

TEST(ClassicUpgrade, TheNewAgentProjectHoldsTheCodeAndOpensWhileTheClassicProjectStaysAsItWas)
{
    // Location is an empty object, so it must arrive as a key without a message. The empty minimum
    // OS version must arrive empty as well.
    UpgradeRig rig("import SwiftUI\nstruct A {}", [](JSON& content) {
        content["capabilities"] = { { "camera", { { "message", "To scan" } } }, { "location", JSON::object() } };
        content["min_os_version"] = "";
    });
    const Console::Capture quiet;
    const ClassicProject before = rig.record();
    QWidget host;
    UpgradeToAgentAlerts alerts(rig.services(), &host);
    alerts.setPendingProject(before);
    alerts.confirm();
    // Waiting for either outcome ends the wait early on a failure, and the next check then prints
    // its text.
    ASSERT_TRUE(spinUntil([&] { return !rig.opened.empty() || alerts.failureAlert(); }, std::chrono::seconds(20)));
    ASSERT_FALSE(alerts.error()) << *alerts.error();
    ASSERT_EQ(rig.upgrades().size(), 1u);
    // Copied, because upgrades() returns a temporary list that is gone after this statement.
    const auto payload = rig.upgrades().front().payload;
    EXPECT_EQ(payload.code, "import SwiftUI\nstruct A {}");
    EXPECT_EQ(payload.minOSVersion, "");
    EXPECT_EQ(payload.capabilityKeys, (std::vector<std::string> { "camera", "location" }));
    EXPECT_EQ(payload.capabilityMessages, (std::map<std::string, std::string> { { "camera", "To scan" } }));

    ASSERT_EQ(rig.opened.size(), 1u);
    // The id made for the payload is also the one opened, which ties the window to the project the
    // server was asked to create.
    EXPECT_EQ(rig.opened.front(), OpenProject::existing(ProjectReference(payload.id)));
    EXPECT_EQ(rig.dismissed, std::vector<std::string> { "home-window" });
    // The controller knows the new project at once, so its window has a state to show.
    EXPECT_TRUE(rig.server.controller->projectList().state(payload.id));

    // The classic project was only read: nothing went up its stream, its record is unchanged.
    for (const auto& connection : rig.classic.service.server.connections())
        for (const auto& frame : connection->received())
            EXPECT_EQ(frame.bytes.find("\"changes\""), std::string::npos) << frame.bytes;
    EXPECT_EQ(rig.record(), before);

    // A second upgrade is a second, separate project.
    alerts.setPendingProject(before);
    // The same record can be confirmed again. Each confirmation makes a fresh id, so the two
    // opened projects differ.
    alerts.confirm();
    ASSERT_TRUE(spinUntil([&] { return rig.opened.size() == 2; }, std::chrono::seconds(20)));
    EXPECT_NE(rig.opened[0], rig.opened[1]);
}

TEST(ClassicProjectContent, AStreamOfThatProjectIsUsedAsItIsAndAnotherOneIsNot)
{
    ClassicSendRig rig("let a = 1");
    const Console::Capture quiet;
    auto mine = std::make_shared<EditorSocketConnection>(*rig.session, ClassicProjectID("p1"));
    mine->connect();
    // The stream must hold its first content before it is handed over, so that the load below can
    // answer from it.
    awaitTask(mine->waitForInitialContentLoad());
    const auto content = awaitTask(ClassicProjectContent::load("p1", *rig.session, mine));
    EXPECT_EQ(content.code, "let a = 1");
    EXPECT_TRUE(mine->shouldBeConnected().value()) << "the caller's stream is left as it was";
    EXPECT_EQ(rig.service.server.connectionCount(), 1u);

    // This stream is for p2 and was not connected. Loading p1 must neither read from it nor
    // connect it, so the count rises from 1 to 2 by the load's own connection.
    auto other = std::make_shared<EditorSocketConnection>(*rig.session, ClassicProjectID("p2"));
    awaitTask(ClassicProjectContent::load("p1", *rig.session, other));
    EXPECT_EQ(rig.service.server.connectionCount(), 2u) << "a stream of its own for another project's";
    EXPECT_FALSE(other->shouldBeConnected().value());
    mine->disconnect();
}

} // namespace
} // namespace vorlix
