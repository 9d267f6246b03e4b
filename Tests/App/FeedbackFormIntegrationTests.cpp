// The feedback form sending through a signed-in session to a local service that records the
// report, with the stand-in Xcode and runtimes as the machine's facts.
#include "App/Feedback/FeedbackForm.h"
#include "App/SendRig.h"
#include "AppServer/Server/AppServer.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/BringYourOwnKeySettings.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "StandIns/RuntimeImages/RuntimeImages.h"
#include "Support/HttpTestServer.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "UIShared/Controls/TextEditorField.h"
#include "UIShared/Views/FeedbackAttachmentShelf.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace vorlix {
namespace {

using test::attachment;
using test::awaitTask;
using test::HttpResponse;
using test::HttpTestServer;
using test::settle;
using test::spinUntil;

// The service the report goes to, and the session that signs it.
struct FeedbackService {
    HttpTestServer server;
    // The client needs the server's port and the session needs the client, so the three members
    // have to stay in this order.
    VorlixClient client { VorlixClientEnvironment::makeLocal(server.port()), AnalyticsProduct::vorlix };
    VorlixClient::Session session { client, "session-token", [] {
                                       User user;
                                       user.id = User::ID("u1");
                                       return user;
                                   }() };
};

// The form is declared last and so destroyed first, while the session, the manager and the
// defaults it was given still exist.
struct Form {
    test::SendRig rig;
    FeedbackService service;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::makeInMemory();
    std::unique_ptr<FeedbackForm> form;

    explicit Form(FeedbackForm::Options options)
    {
        form = std::make_unique<FeedbackForm>(std::move(options), FeedbackForm::Services { &service.session, rig.manager, defaults });
        form->show();
        settle();
    }
    void type(const std::string& text) { form->editor()->editor()->setPlainText(QString::fromStdString(text)); }
    // Submits and waits for the service to have the report and the form to be done with it,
    // whether it stays open or closes; answers the report's body.
    JSON submitted()
    {
        // Requests are numbered from zero, so the count before the click is also the index of the
        // request the click causes: with none so far, the report is request 0.
        const std::size_t before = service.server.requestCount();
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        // The request count rises before the form has its answer. The second half of the condition
        // therefore waits until the form has stopped submitting or has hidden itself.
        EXPECT_TRUE(spinUntil([&] { return service.server.requestCount() > before && (!form->isSubmitting() || form->isHidden()); }));
        return JSON::parse(service.server.request(before).body);
    }
};

TEST(FeedbackForm, TheTitleAndSubmitFollowTheDescriptionTheNameAndTheOverride)
{
    struct Case {
        const char* name;
        std::optional<std::string> projectName;
        std::optional<std::string> titleOverride;
        std::string description;
        std::string title;
        bool canSubmit;
    };
    const std::string longLine(150, 'x');
    // The title is the override if there is one, then the project's name with "Feedback", then the
    // description's first line. That line is trimmed and cut to 100 characters: 150 x's give 100,
    // and two spaces, 20 a's, a break and "more" give the 20 a's. An empty override still counts
    // as an override, so it leaves the title empty and blocks sending.
    const Case cases[] = {
        { "spaces and line breaks only", std::nullopt, std::nullopt, "  \n \n ", "", false },
        { "a long first line", std::nullopt, std::nullopt, longLine, std::string(100, 'x'), true },
        { "a line break after 20", std::nullopt, std::nullopt, "  " + std::string(20, 'a') + "\nmore", std::string(20, 'a'), true },
        { "the project's name", "Tipster", std::nullopt, "It crashes", "Tipster Feedback", true },
        { "an empty override", "Tipster", "", "It crashes", "", false },
        { "an override", "Tipster", "Preview failed", "It crashes", "Preview failed", true },
    };
    for (const Case& c : cases) {
        FeedbackForm::Options options;
        options.projectName = c.projectName;
        options.titleOverride = c.titleOverride;
        Form f(options);
        // Nothing is typed yet, so the button is off even in the cases where the project's name or
        // the override already supplies a title.
        EXPECT_FALSE(f.form->submitButton()->isEnabled()) << c.name;
        f.type(c.description);
        EXPECT_EQ(f.form->feedbackTitle(), c.title) << c.name;
        EXPECT_EQ(f.form->canSubmit(), c.canSubmit) << c.name;
        EXPECT_EQ(f.form->submitButton()->isEnabled(), c.canSubmit) << c.name;
    }
}

TEST(FeedbackForm, TheReportNamesItsProjectAsItsKindSays)
{
    test::SimulatorSandbox sandbox;
    awaitTask(DeveloperDirectory::developerDirectoryPath(true));
    struct Case {
        const char* name;
        std::optional<ProjectReference> reference;
        std::optional<std::string> projectID;
        bool projectV2;
    };
    const Case cases[] = {
        { "no project", std::nullopt, std::nullopt, false },
        { "classic", ProjectReference(ClassicProjectID("c-1")), "c-1", false },
        { "agent", ProjectReference(AgentProjectID("p1")), "p1", true },
    };
    for (const Case& c : cases) {
        FeedbackForm::Options options;
        options.projectReference = c.reference;
        options.requestedFrameworks = { { "MapKit", "17.0", "Maps." } };
        Form f(options);
        // The answer is queued before the click, so it is ready when the report arrives.
        f.service.server.enqueue(HttpResponse::empty(200));
        f.type("  It crashes  ");
        const JSON body = f.submitted();
        // Presence is checked before the value is read, because reading a missing key of a const
        // JSON object with [] is undefined.
        EXPECT_EQ(body.contains("project_id"), c.projectID.has_value()) << c.name;
        if (c.projectID) {
            EXPECT_EQ(body["project_id"], *c.projectID) << c.name;
        }
        // The key is left out for classic projects and for no project; it is not sent as false.
        EXPECT_EQ(body.contains("project_v2"), c.projectV2) << c.name;
        if (c.projectV2) {
            EXPECT_EQ(body["project_v2"], true) << c.name;
        }
        EXPECT_FALSE(body.contains("model")) << c.name << ": no conversation yet";
        // Typed exactly, with no appended text.
        EXPECT_EQ(body["description"], "  It crashes  ") << c.name;
        // A requested framework has a name, a version and a description here, and the report
        // carries the name alone.
        EXPECT_EQ(body["requested_frameworks"], JSON::array({ "MapKit" })) << c.name;
        EXPECT_EQ(body["byos_claude_code"], false) << c.name;
        EXPECT_EQ(body["byos_codex"], false) << c.name;
        EXPECT_EQ(body["platform"], "macOS") << c.name;
        ASSERT_EQ(f.form->frameworkCells().size(), 1u);
        EXPECT_EQ(f.form->frameworkCells()[0]->mark(), FrameworkCell::Mark::unsupportedInUse);
        EXPECT_FALSE(f.form->frameworkCells()[0]->requestButton());
        // The form closes once the service took the report.
        EXPECT_TRUE(spinUntil([&] { return f.form->isHidden(); })) << c.name;
    }
}

TEST(FeedbackForm, TheMachinesFactsGoWhenTheyCanBeReadAndAreLeftOutWhenNot)
{
    test::SimulatorSandbox sandbox;
    awaitTask(DeveloperDirectory::developerDirectoryPath(true));
    // The expected version and runtimes are read through the machine's own lookups, so the test
    // does not depend on which ones the sandbox offers.
    const auto version = awaitTask(DeveloperDirectory::xcodeVersion(false));
    ASSERT_TRUE(version);
    const auto runtimes = awaitTask(SimulatorRuntimes::fetchInstalledRuntimes());
    ASSERT_FALSE(runtimes.empty());
    JSON texts = JSON::array();
    for (const auto& runtime : runtimes)
        texts.push_back(FeedbackForm::runtimeText(runtime));
    EXPECT_EQ(FeedbackForm::runtimeText(runtimes[0]), runtimes[0].displayName() + " (" + runtimes[0].build + ")");

    {
        Form f({});
        // The setting is written after the form was built and still shows up in the report, so the
        // form has to read it when sending and not when it is created.
        ClaudeCodeBringYourOwnKeySetting::write(true, *f.defaults);
        f.service.server.enqueue(HttpResponse::empty(200));
        f.type("It crashes");
        const JSON body = f.submitted();
        EXPECT_EQ(body["xcode_version"], version->description());
        EXPECT_EQ(body["installed_runtimes"], texts);
        EXPECT_EQ(body["byos_claude_code"], true);
        EXPECT_EQ(body["byos_codex"], false);
    }

    // An Xcode that cannot say its version, and runtime records that cannot be read.
    sandbox.setFaults({ { "tools", { { { "tool", "xcodebuild" }, { "stderr", "broken" }, { "exitStatus", 1 } } } } });
    awaitTask(DeveloperDirectory::developerDirectoryPath(true));
    // The stream is a temporary, so the file is truncated, written and closed by the end of this
    // statement, before the second form is built.
    std::ofstream(standin::runtimeImages::recordsFile(sandbox.root()), std::ios::trunc) << "not a property list";
    Form f({});
    f.service.server.enqueue(HttpResponse::empty(200));
    f.type("It crashes");
    const JSON body = f.submitted();
    // Facts that cannot be read leave their keys out, and the report is sent without them.
    EXPECT_FALSE(body.contains("xcode_version"));
    EXPECT_FALSE(body.contains("installed_runtimes"));
    EXPECT_EQ(body["title"], "It crashes");
}

TEST(FeedbackForm, AFailedSendAlertsAndKeepsTheReport)
{
    FeedbackForm::Options options;
    // Both attachments are made from the same arguments, and both have to be there after the
    // failure: the count at the end is 2.
    options.imageAttachments = { attachment("PNG", "image/png"), attachment("PNG", "image/png") };
    Form f(options);
    f.service.server.enqueue(HttpResponse::json(500, R"({"error":"down"})"));
    f.type("It crashes");
    // The body is not needed here. The call submits and waits until the form has taken in the 500
    // and stopped submitting.
    f.submitted();
    ASSERT_TRUE(spinUntil([&] { return f.form->alert() != nullptr; }));
    EXPECT_EQ(f.form->alert()->text(), "Failed to Send Feedback");
    EXPECT_EQ(f.form->alert()->informativeText(), "Please try again later. If the problem persists, contact us at support@vorlix.app.");
    EXPECT_TRUE(f.form->isVisible());
    f.form->alert()->button(QMessageBox::Ok)->click();
    // The alert is removed through the event loop after the click, so the loop has to run before
    // the form is asked for it again.
    settle();
    EXPECT_FALSE(f.form->alert());
    EXPECT_EQ(f.form->editor()->editor()->toPlainText(), "It crashes");
    EXPECT_EQ(f.form->imageAttachments().size(), 2u);
    EXPECT_TRUE(f.form->submitButton()->isEnabled());
}

TEST(FeedbackForm, ScreenshotsGoInTheirOwnTypeOrAsPngAndCanBeRemoved)
{
    const auto png = attachment("PNG", "image/png");
    const auto tiff = attachment("TIFF", "image/tiff");
    // A null image with three arbitrary bytes can be neither sent as it is nor converted, so
    // feedbackImage gives nothing for it. The PNG keeps its own bytes, and the TIFF is encoded
    // anew as PNG.
    PhotoAttachment broken { "X", QImage(), Data { 1, 2, 3 }, QMimeDatabase().mimeTypeForName("image/bmp") };
    const auto asPng = FeedbackForm::feedbackImage(tiff);
    ASSERT_TRUE(asPng);
    EXPECT_EQ(asPng->mediaType, ImageMediaType::png);
    EXPECT_EQ(FeedbackForm::feedbackImage(png)->data, png.data);
    EXPECT_FALSE(FeedbackForm::feedbackImage(broken));

    FeedbackForm::Options options;
    options.imageAttachments = { png, tiff, broken };
    Form f(options);
    ASSERT_TRUE(f.form->shelf());
    EXPECT_EQ(f.form->shelf()->strip()->thumbnails().size(), 3u);
    f.service.server.enqueue(HttpResponse::empty(200));
    f.type("Look");
    const JSON body = f.submitted();
    // Three thumbnails become two images, because the broken attachment is dropped when sending
    // without stopping the report. The second image is the converted TIFF.
    ASSERT_EQ(body["images"].size(), 2u);
    EXPECT_EQ(body["images"][0]["media_type"], "image/png");
    EXPECT_EQ(body["images"][0]["type"], "base64");
    EXPECT_EQ(body["images"][1]["media_type"], "image/png");

    Form g(options);
    // Index 1 is the TIFF. Once it is removed, the broken attachment moves from index 2 to 1,
    // which is why "X" is expected there.
    QTest::mouseClick(g.form->shelf()->strip()->removeButton(1), Qt::LeftButton);
    ASSERT_EQ(g.form->imageAttachments().size(), 2u);
    EXPECT_EQ(g.form->imageAttachments()[1].id, "X");
    // An unknown id changes nothing.
    g.form->removeAttachment("none such");
    EXPECT_EQ(g.form->imageAttachments().size(), 2u);
}

TEST(FeedbackForm, TheProjectRowCountsTheSourcesLines)
{
    {
        FeedbackForm::Options options;
        options.projectReference = ProjectReference(ClassicProjectID("c-1"));
        Form classic(options);
        ASSERT_TRUE(classic.form->linesLabel());
        EXPECT_EQ(classic.form->linesLabel()->text(), "0 Lines") << "no live connection";
    }
    const auto folder = ProjectStorage::projectURL(AgentProjectID("p1"));
    ASSERT_TRUE(folder);
    std::filesystem::create_directories(*folder / "App" / ".build");
    // The count goes by line breaks: this file has two, as its last line ends without one, and
    // Model.swift has one, which makes the 3 expected below.
    std::ofstream(*folder / "App" / "ContentView.swift") << "import SwiftUI\nstruct A {}\nlet x = 1";
    std::ofstream(*folder / "App" / "Model.swift") << "struct B {}\n";
    // This file and the next two hold two line breaks each, so counting any of them would raise
    // the total to at least 5. The extension is matched with its case, and hidden files and hidden
    // folders are skipped.
    std::ofstream(*folder / "App" / "Loud.SWIFT") << "not\ncounted\n";
    std::ofstream(*folder / "App" / ".Hidden.swift") << "not\ncounted\n";
    std::ofstream(*folder / "App" / ".build" / "Generated.swift") << "not\ncounted\n";
    // A folder whose name ends in .swift has the right extension but is not a source file.
    std::filesystem::create_directories(*folder / "Folder.swift");
    FeedbackForm::Options options;
    options.projectReference = ProjectReference(AgentProjectID("p1"));
    Form agent(options);
    // The lines are counted after the form is shown, and the value stays empty until the count is
    // done.
    ASSERT_TRUE(spinUntil([&] { return agent.form->linesOfCode().has_value(); }));
    EXPECT_EQ(*agent.form->linesOfCode(), 3);
    EXPECT_EQ(agent.form->linesLabel()->text(), "3 Lines");
}

} // namespace
} // namespace vorlix
