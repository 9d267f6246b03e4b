// The agent project's icon sheet over the real in-process project server and its client
// controller: a chosen picture is checked, saved through the server into the project, and shown.
#include "AppServer/AppServerTestSupport.h"

#include "App/HomeTestSupport.h"
#include "App/Icons/AgentProjectSettingsView.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "AppServer/Registry/ProjectGitChain.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Projects/ProjectIcon.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/PngBytes.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace vorlix::agentProjectSettingsIntegrationTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::DrainEventsAtEnd;
using test::ServerFixture;
using test::settle;
using test::spinUntil;

// The service: it keeps the projects made through it and lists them.
struct Service {
    test::HttpTestServer server;
    test::AgentProjectRoutes routes;

    Service()
    {
        // Requests go to the project routes first; whatever they do not answer gets a 200 with an
        // empty JSON object, so it counts as a success. The handler captures this, so a Service
        // must stay at the address where it was built.
        server.setHandler([this](const test::HttpRequest& request) {
            return routes.answer(request).value_or(test::HttpResponse::json(200, "{}"));
        });
    }
};

struct Rig {
    // Members are destroyed in reverse order, so the sheet, the controller and the server go
    // before the service, and drain goes last.
    DrainEventsAtEnd drain;
    Service service;
    std::unique_ptr<ServerFixture> f;
    std::shared_ptr<AgentProjectController> controller;
    AgentProject::ID project { "" };
    std::unique_ptr<AgentProjectSettingsView> sheet;
    int dismissed = 0;

    Rig()
    {
        // The server is pointed at the port of the service above, so the service must already
        // exist. The waits below use EXPECT because a gtest ASSERT cannot return from a
        // constructor; a timeout is recorded and setup goes on.
        f = std::make_unique<ServerFixture>(VorlixClientEnvironment::makeLocal(service.server.port()));
        controller = AgentProjectController::make(std::make_shared<LocalAppClient>(*f->server), std::nullopt);
        EXPECT_TRUE(spinUntil([&] { return controller->hasCompletedInitialLoad.value(); }));
        project = awaitTask(controller->createProject(std::nullopt, "Icons", SupportedPlatforms(true, false, false, false), SystemAdditions {}));
        // Having the new project's ID is not enough: the sheet is built only once the controller's
        // list holds a state for it with an update time. The state pointer is tested first because
        // it is null until then.
        EXPECT_TRUE(spinUntil([&] { return controller->projectList().state(project) && controller->projectList().state(project)->projectUpdatedAt.value(); }));
        sheet = std::make_unique<AgentProjectSettingsView>(project, controller, [this] { ++dismissed; });
        sheet->resize(AgentProjectSettingsView::sheetSize);
    }
    ~Rig()
    {
        // A saved icon is committed in the background: the commit ends before the server goes.
        awaitTask(test::projectSessions(*f->server).gitChain(project)->waitForWork());
        // The sheet was handed the controller, so it goes before the connection is closed. The
        // server still runs here, as it is destroyed only after this body ends, and so can take
        // part in the disconnect.
        sheet.reset();
        if (controller && controller->connection.value())
            awaitTask(controller->connection.value()->disconnect());
        controller.reset();
        settle();
    }

    // Looks the button up by its accessible name because its text changes from "Choose…" to
    // "Change…" once there is an icon. Returns null when no button has that name.
    QPushButton* chooseButton() const
    {
        for (auto* button : sheet->findChildren<QPushButton*>())
            if (button->accessibleName() == "Choose App Icon")
                return button;
        return nullptr;
    }
    // The path does not depend on the chosen file's name or format: PNG and JPEG bytes land in the
    // same file, which is how a second picture replaces the first.
    fs::path iconFile() const { return f->server->agentProvisioning().projectDirectoryURL(project) / project_icon::appIconImagePath; }
    fs::path write(const std::string& name, const Data& bytes) const
    {
        const auto file = test::temporaryRoot() / name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned. A file of the same name is overwritten.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }
    // Chooses the file through the button, as the person would with the panel.
    void choose(std::optional<fs::path> file)
    {
        // The replacement chooser answers in place of the panel, with nullopt standing for a
        // cancelled one. It captures the path by value because it stays installed after this call
        // returns.
        sheet->setFileChooser([file](QWidget*) { return file; });
        // The click runs the button's handler before it returns, so callers check the alert and
        // the icon without waiting. Qt ignores a click on a disabled button.
        chooseButton()->click();
    }
};

// Encodes a plain red picture in memory. At 1024 by 1024 the raw pixels take 4 MiB, so the encoded
// file stays far below the 16 MiB (1 << 24) bound the tests read with.
Data imageBytes(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Data(bytes.begin(), bytes.end());
}

// One pixel; Qt reads GIF but does not write it.
Data gifBytes()
{
    return { 0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B };
}

Data pdfBytes()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter and then the writer before the bytes are copied. Copied
        // earlier, they would lack the end of the PDF document.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(100, 100, "icon");
    }
    return Data(bytes.begin(), bytes.end());
}

TEST(AgentProjectSettings, AnExactly1024PixelPictureIsSavedIntoTheProject)
{
    Rig rig;
    ASSERT_TRUE(rig.chooseButton());
    EXPECT_EQ(rig.chooseButton()->text(), "Choose\u2026");
    EXPECT_FALSE(rig.sheet->viewModel().appIcon.value());

    // Cancelling the panel changes nothing.
    rig.choose(std::nullopt);
    EXPECT_FALSE(rig.sheet->alertType());
    EXPECT_FALSE(rig.sheet->viewModel().appIcon.value());

    // Kept for comparison: the shown icon and the project's file must both equal these bytes, so a
    // picture encoded anew would fail.
    const Data png = imageBytes(1024, 1024, "PNG");
    rig.choose(rig.write("Icon.png", png));
    EXPECT_FALSE(rig.sheet->alertType());
    // Shown at once, saved in the background.
    EXPECT_EQ(rig.sheet->viewModel().appIcon.value(), (AgentAppIcon { AgentAppIcon::Image { png } }));
    EXPECT_EQ(rig.chooseButton()->text(), "Change\u2026");
    EXPECT_TRUE(rig.chooseButton()->isEnabled());
    // Polled because the save runs in the background. It is an ASSERT so that the second picture
    // is chosen only after the first has reached the disk.
    ASSERT_TRUE(spinUntil([&] { return readBoundedFile(rig.iconFile(), 1 << 24) == png; }));

    // A second picture replaces the project's file.
    const Data second = imageBytes(1024, 1024, "JPEG");
    // The capital extension also checks that picture types are matched without regard to case.
    rig.choose(rig.write("Other.JPG", second));
    EXPECT_FALSE(rig.sheet->alertType());
    EXPECT_TRUE(spinUntil([&] { return readBoundedFile(rig.iconFile(), 1 << 24) == second; }));
}

// The panel itself, as the button opens it over the home folder: it lists the pictures and
// Icon Composer documents it asks for (other files only under "All Files"), and takes the one
// the person picks.
TEST(AgentProjectSettings, ThePanelListsWhatItAsksForAndTakesThePickedPicture)
{
    Rig rig;
    // The files must be in place before the button is clicked, since the panel opens on this
    // folder. Photo.JPG holds no real picture, as it is only listed and never picked.
    const fs::path home = QDir::homePath().toStdString();
    const Data png = imageBytes(1024, 1024, "PNG");
    std::ofstream(home / "Icon.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::ofstream(home / "Photo.JPG") << "jpeg";
    std::ofstream(home / "Notes.txt") << "notes";
    fs::create_directories(home / "Glyph.icon");

    // The timer callback fills these and also uses them as its progress: an empty filters list
    // means the first listing is still to come, an empty listedUnfiltered means the second is.
    QStringList filters;
    std::set<std::string> listed;
    std::set<std::string> listedUnfiltered;
    bool picked = false;
    // Counts timer ticks over the whole run. At 50 ms a tick, the limit of 400 is passed after
    // about 20 seconds.
    int ticks = 0;
    std::string leftOpen;
    QTimer driver;
    driver.setInterval(50);
    // The click further down does not return while the panel is open, so the panel is driven from
    // this timer, which fires inside the panel's own event loop. One step is taken per tick,
    // leaving the panel time to update between steps.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QFileDialog* dialog = nullptr;
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(shown); panel && panel->isVisible())
                dialog = panel;
        // The folder's list, not the sidebar of places that is a list view too.
        auto* view = dialog ? dialog->findChild<QListView*>(QStringLiteral("listView")) : nullptr;
        // A panel that never lists the folder, or a window left open after the pick, is closed,
        // so that the test ends and says so.
        if (++ticks > 400) {
            // Closes one modal window per tick, so nested ones go in turn, innermost first. The
            // class and title are kept for the failure message.
            if (QWidget* modal = QApplication::activeModalWidget()) {
                leftOpen = modal->metaObject()->className() + std::string(" ") + modal->windowTitle().toStdString();
                modal->close();
            }
            return;
        }
        // After the pick the callback only counts ticks, which keeps the time limit above in force
        // for a window that fails to close.
        if (!dialog || picked)
            return;
        if (!view)
            return;
        auto names = [&] {
            std::set<std::string> shown;
            // Rows are counted under the view's root index, the folder on display; without it the
            // model's top level would be read instead.
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                shown.insert(view->model()->index(row, 0, view->rootIndex()).data().toString().toStdString());
            return shown;
        };
        if (filters.isEmpty()) {
            filters = dialog->nameFilters();
            listed = names();
            // The panel loads the folder in the background, so an early listing can be incomplete.
            // Clearing filters repeats this step on the next tick.
            if (!listed.contains("Icon.png"))
                filters.clear();
            return;
        }
        if (listedUnfiltered.empty()) {
            dialog->selectNameFilter(QStringLiteral("All Files (*)"));
            listedUnfiltered = names();
            // Notes.txt appears only once the wider filter has taken effect, so its absence means
            // the list is stale and the step is repeated.
            if (!listedUnfiltered.contains("Notes.txt"))
                listedUnfiltered.clear();
            return;
        }
        // As the person does: the file's name typed into the panel, and Return.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
        // Set before Return is sent: if that key opens another window with its own event loop, the
        // timer fires again inside it and must not type a second time.
        picked = true;
        name->setText(QStringLiteral("Icon.png"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    // Must start before the click, which blocks until the panel closes.
    driver.start();
    rig.chooseButton()->click();
    driver.stop();

    EXPECT_EQ(leftOpen, "");
    ASSERT_TRUE(picked) << "the panel never listed the home folder; it listed " << testing::PrintToString(listed) << " and unfiltered "
                        << testing::PrintToString(listedUnfiltered);
    // The patterns are in lower case, yet Photo.JPG is expected in the list below, so the panel
    // has to match them without regard to case.
    EXPECT_EQ(filters, (QStringList { QStringLiteral("App Icons (*.png *.jpg *.jpeg *.icon)"), QStringLiteral("All Files (*)") }));
    EXPECT_TRUE(listed.contains("Photo.JPG"));
    EXPECT_TRUE(listed.contains("Glyph.icon"));
    EXPECT_FALSE(listed.contains("Notes.txt"));
    EXPECT_TRUE(listedUnfiltered.contains("Icon.png"));
    EXPECT_FALSE(rig.sheet->alertType());
    EXPECT_EQ(rig.sheet->viewModel().appIcon.value(), (AgentAppIcon { AgentAppIcon::Image { png } }));
    EXPECT_TRUE(spinUntil([&] { return readBoundedFile(rig.iconFile(), 1 << 24) == png; }));
}

TEST(AgentProjectSettings, WrongSizesAndTypesAreRefusedWithTheirAlerts)
{
    Rig rig;
    // Whatever the icon file holds before the refusals, compared again at the end to show that
    // none of them reached the project.
    const auto before = readBoundedFile(rig.iconFile(), 1 << 24);
    using Alert = AgentProjectSettingsView::AlertType;
    // The sizes cover half, one pixel short in height, and double, so nothing is scaled to fit.
    // The one-pixel GIF also has a wrong size but must be reported as an unsupported type.
    // Fake.png has an accepted extension over bytes that are no picture.
    const std::tuple<std::string, Data, Alert, const char*> cases[] = {
        { "Small.png", imageBytes(512, 512, "PNG"), Alert::invalidSize, "Invalid Image Size" },
        { "Tall.png", imageBytes(1024, 1023, "PNG"), Alert::invalidSize, "Invalid Image Size" },
        { "Big.png", imageBytes(2048, 2048, "PNG"), Alert::invalidSize, "Invalid Image Size" },
        { "Icon.gif", gifBytes(), Alert::unsupportedFile, "Unsupported File Type" },
        { "Icon.pdf", pdfBytes(), Alert::unsupportedFile, "Unsupported File Type" },
        { "Notes.txt", Data { 'h', 'i' }, Alert::unsupportedFile, "Unsupported File Type" },
        { "Fake.png", Data { 'n', 'o', 't' }, Alert::unsupportedFile, "Unsupported File Type" },
        { "Missing.ICON", Data {}, Alert::unsupportedFile, "Unsupported File Type" },
    };
    for (const auto& [name, bytes, alert, title] : cases) {
        fs::path file = rig.write(name, bytes);
        // The helper has just created this file; removing it leaves a path to nothing, with a
        // document's extension in capitals.
        if (name == "Missing.ICON")
            fs::remove(file);
        rig.choose(file);
        EXPECT_EQ(rig.sheet->alertType(), alert) << name;
        ASSERT_TRUE(rig.sheet->alert()) << name;
        EXPECT_EQ(rig.sheet->alert()->windowTitle().toStdString(), title) << name;
        // Closes the alert as its OK button would. The sheet must then forget the alert type, so
        // the next case cannot pass on a leftover.
        rig.sheet->alert()->done(QMessageBox::Ok);
        EXPECT_FALSE(rig.sheet->alertType()) << name;
        EXPECT_FALSE(rig.sheet->viewModel().appIcon.value()) << name;
    }
    // A save would run in the background, so pending work gets its chance to finish before the
    // file is compared.
    settle();
    EXPECT_EQ(readBoundedFile(rig.iconFile(), 1 << 24), before);
}

TEST(AgentProjectSettings, AnIconComposerDocumentIsSavedAsAnArchiveAndShownOnceDrawn)
{
    // The server unpacks the archive with ditto, and the sheet has it drawn by actool.
    test::SimulatorSandbox sandbox;
    // Built after the sandbox, so the server starts with the sandbox in place and is gone before
    // the sandbox is torn down.
    Rig rig;
    // In capitals it is an Icon Composer document too: no picture rule applies to it.
    const fs::path capitals = test::temporaryRoot() / "Caps.ICON";
    fs::create_directories(capitals);
    std::ofstream(capitals / "icon.json") << "{}";
    rig.choose(capitals);
    EXPECT_FALSE(rig.sheet->alertType());

    const fs::path document = test::temporaryRoot() / "Mine.icon";
    fs::create_directories(document / "Assets");
    std::ofstream(document / "icon.json") << R"({"fill": {"solid": "srgb:0,1,0,1"}, "groups": []})";
    rig.choose(document);
    EXPECT_FALSE(rig.sheet->alertType());
    // Checked straight after the click: the choice must not leave the sheet marked as uploading,
    // even though the icon is still to be drawn.
    EXPECT_FALSE(rig.sheet->viewModel().isUploadingAppIcon.value());
    // The old icon stays until the document is drawn.
    EXPECT_FALSE(rig.sheet->viewModel().appIcon.value());
    EXPECT_TRUE(spinUntil(
        [&] { return fs::exists(rig.f->server->agentProvisioning().projectDirectoryURL(rig.project) / "AppIcon.icon" / "icon.json"); }));
    // An ASSERT, because the next line dereferences the icon. What is finally shown is a drawn
    // image, the same kind a chosen picture gives.
    ASSERT_TRUE(spinUntil([&] { return rig.sheet->viewModel().appIcon.value().has_value(); }));
    EXPECT_TRUE(std::holds_alternative<AgentAppIcon::Image>(rig.sheet->viewModel().appIcon.value()->value));
    EXPECT_EQ(rig.chooseButton()->text(), "Change…");
}

} // namespace
} // namespace vorlix::agentProjectSettingsIntegrationTests
