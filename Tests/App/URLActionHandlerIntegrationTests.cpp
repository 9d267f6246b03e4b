// URLs opened with the whole application, signed in against the test's own service with the
// real in-process project server: what is reported, shared-project links and their alerts,
// Swift files made into projects, the hand-over from a second start of the built program, and
// the keep-awake question.
#include "SignedInAppFixture.h"

#include "App/Entry/KeepAwakePrompt.h"
#include "App/Home/ProjectList.h"
#include "App/URLActions/OpenedURLChannel.h"
#include "App/URLActions/URLActionHandler.h"
#include "Service/Records/ServiceCoders.h"
#include "Net/LocalSocket/LocalSocketChannel.h"
#include "Net/LocalSocket/LocalSocketListener.h"

#include <QAbstractButton>
#include <QProcess>

#include <fstream>

namespace vorlix::URLActionHandlerIntegrationTests {
namespace {

using test::firstToken;
using test::spinUntil;

// Opens links and Swift files in the running application and checks the console lines, the
// service's requests, the dialogs and the project windows that result. The fixture's answer()
// plays the service: shareMissing, classicShare and refuseCode choose its replies, while previews,
// remixes, created and imported record what it was asked. Tests that use handler() sign in first,
// because the active handler comes with the signed-in project list. Results arrive through the
// event loop, so tests wait with spinUntil(), confirmation() or linkSettled() before they check,
// and use settle() where nothing more should happen.
OpenProject agentProject(const std::string& id)
{
    return OpenProject::existing(ProjectReference(AgentProjectID(id)));
}

// An agent project of the user's as the service lists it.
AgentProject userProject(const std::string& id, const std::string& name, const std::string& created, const std::string& updated,
    std::optional<std::string> copyOf = std::nullopt, std::vector<std::string> shares = {})
{
    // Built as JSON and decoded the way service records are, so the dates and share identifiers
    // pass through the same conversion as a real listing.
    JSON json = test::agentProjectJSON(id, name);
    // The two times decide whether a copy counts as changed: equal times mean it is untouched, a
    // later updated_at means the user has worked on it.
    json["created_at"] = created;
    json["updated_at"] = updated;
    // The share this project was copied from. The list below holds the shares made from it, so
    // \"abc\" here marks a copy of the share and \"abc\" there marks its source. Either key is
    // left out when there is nothing to say.
    if (copyOf)
        json["remix_source_share_identifier"] = *copyOf;
    if (!shares.empty())
        json["share_identifiers"] = shares;
    return test::decodeService<AgentProject>(json);
}

// The reply switches are read when a request arrives, so a test sets them before it opens the URL.
// The records grow over the whole test: one that opens several links compares running totals or
// clears them in between.
class URLActionHandlerIntegration : public test::SignedInAppIntegration {
protected:
    void SetUp() override
    {
        // The base is set up first, so that whatever it may put into m_answer cannot replace the
        // answer given here.
        SignedInAppIntegration::SetUp();
        m_answer = [this](const test::HttpRequest& request) -> std::optional<test::HttpResponse> { return answer(request); };
    }

    // Goes by the path, first match first, and returns nullopt for requests it has no reply to.
    // Tests check exact counts and identifiers that come from here, such as c-1 and copy-new.
    std::optional<test::HttpResponse> answer(const test::HttpRequest& request)
    {
        const std::string& path = request.path;
        if (path == "/share/abc" && request.method == "GET") {
            // Counted before the switch is looked at, so a lookup that ends in 404 is a preview
            // too.
            ++previews;
            if (shareMissing)
                return test::HttpResponse::json(404, R"({"message":"Not found"})");
            return test::HttpResponse::json(200,
                JSON({ { "identifier", "abc" }, { "project_name", "Weather" }, { "created_at", "2025-03-01T10:00:00Z" } }).dump());
        }
        if (path == "/share/abc/remix") {
            // A request without force_copy is recorded as false, the same as one that says false.
            // The copy is called copy-new in either case.
            remixes.push_back(JSON::parse(request.body).value("force_copy", false));
            return test::HttpResponse::json(200, JSON({ { "project", test::agentProjectJSON("copy-new", "Weather") } }).dump());
        }
        if (path == "/projects" && request.method == "POST") {
            const std::string name = JSON::parse(request.body).value("name", "");
            created.push_back(name);
            // Numbered by the count after the push, so the first project made in a test is c-1 and
            // the second c-2.
            const JSON project = test::projectJSON("c-" + std::to_string(created.size()), name);
            return test::HttpResponse::json(200, JSON({ { "project", project }, { "content", { { "messages", JSON::array() }, { "commits", JSON::array() }, { "project", project } } } }).dump());
        }
        if (path.starts_with("/projects/c-") && path.ends_with("/import")) {
            // Recorded before the refusal, so a refused import is listed as well. The default
            // tells a request that has no code from one whose code is empty.
            imported.push_back(JSON::parse(request.body).value("code", "<none>"));
            if (refuseCode)
                return test::HttpResponse::json(500, R"({"message":"no"})");
            // Cuts the identifier out of the path: \"/projects/\" is 10 characters and \"/import\"
            // 7, so of the 20 in \"/projects/c-1/import\" 3 remain, \"c-1\". The name is that of
            // the project made last, which is right as long as each import follows its own
            // creation before the next one begins.
            const JSON project = test::projectJSON(path.substr(10, path.size() - 17), created.back());
            return test::HttpResponse::json(200, JSON({ { "project", project }, { "content", { { "messages", JSON::array() }, { "commits", JSON::array() }, { "project", project } } } }).dump());
        }
        // Has to stand before the test for the \"/go/\" prefix, which would answer 404 for this
        // path too. Without a classicShare the request falls through to that 404, so with
        // shareMissing set both lookups fail.
        if (path == "/go/abc" && classicShare)
            return test::HttpResponse::json(200, classicShare->dump());
        if (path.starts_with("/go/"))
            return test::HttpResponse::json(404, R"({"message":"Not found"})");
        return std::nullopt;
    }

    URLActionHandler& handler()
    {
        // Asked for on each call and not kept. The check is an EXPECT because a function that
        // returns a reference cannot use gtest's ASSERT macros.
        auto* active = URLActionHandler::active();
        EXPECT_TRUE(active) << "the signed-in project list takes opened URLs";
        return *active;
    }
    // Writes to the session's local storage, so the projects are there without a request to the
    // service.
    void setAgentProjects(std::vector<AgentProject> projects) { app->client().session()->storage().replaceAgentProjects(projects); }
    // The confirmation on show, once it is.
    QMessageBox* confirmation()
    {
        // The result of the wait is not looked at: if no box appears in time, the handler's
        // current pointer is returned, which may be null. Callers assert on it or pass it to
        // click(), which does.
        spinUntil([&] { return handler().confirmation() && handler().confirmation()->isVisible(); });
        return handler().confirmation();
    }
    // Finds the button by its text and returns right after the click, since that may close the box
    // and the loop must not touch its buttons afterwards. A failure in here ends this helper
    // alone; the test that called it goes on.
    static void click(QMessageBox* box, const QString& title)
    {
        ASSERT_TRUE(box);
        for (auto* button : box->buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        FAIL() << "no button " << title.toStdString();
    }
    static QStringList buttonTitles(QMessageBox* box)
    {
        QStringList titles;
        for (auto* button : box->buttons())
            titles << button->text();
        return titles;
    }
    // Tests that expect no question call this straight after handle(); those that get one answer
    // it first.
    bool linkSettled() { return spinUntil([&] { return !handler().shareLinkState().isLoading.value(); }); }
    // Binary mode keeps the bytes as given, which the test with invalid text relies on. The stream
    // is a temporary, closed at the end of its statement, so the file is complete when its path is
    // returned. A second file of the same name replaces the first.
    std::filesystem::path swiftFile(const std::string& name, const std::string& text)
    {
        const auto path = test::temporaryRoot() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    void open(const std::filesystem::path& file) { handler().handle(QUrl::fromLocalFile(QString::fromStdString(file.string()))); }

    int previews = 0;
    // Makes the lookup of the agent share answer 404, after which the classic share can be asked
    // for.
    bool shareMissing = false;
    // The classic share the service knows under "abc", once the agent share is missing.
    std::optional<JSON> classicShare;
    bool refuseCode = false;
    // One entry for each copy asked for, holding whether it was forced.
    std::vector<bool> remixes;
    std::vector<std::string> created;
    std::vector<std::string> imported;
};

// Nine calls give eight lines: seven unsupported URLs, one sign-in request, and nothing for the
// empty activity.
TEST_F(URLActionHandlerIntegration, UnsupportedURLsAndSignInRequestsPrintOneLineAndDoNothingElse)
{
    signInAndLoad();
    const std::size_t requestsBefore = m_service.requests().size();
    // Near misses of a valid link, one thing wrong in each: a slash before the query, an id with
    // no value, no query, an unknown host, a foreign domain, a web path with no identifier, and a
    // scheme that is not accepted.
    for (const char* url : { "vorlix://share/?id=abc", "vorlix://share?id", "vorlix://share", "vorlix://other", "https://elsewhere.example/share/abc",
             "https://vorlix.app/share", "ftp://vorlix.app/share/abc" })
        handler().handle(QUrl(QString::fromUtf8(url)));
    handler().handle(QUrl("vorlix://login-request/xyz"));
    handler().handleActivity(std::nullopt);
    test::settle();
    EXPECT_EQ(m_console.lines(), (std::vector<std::string> { "Unsupported URL: vorlix://share/?id=abc", "Unsupported URL: vorlix://share?id",
                                     "Unsupported URL: vorlix://share", "Unsupported URL: vorlix://other",
                                     "Unsupported URL: https://elsewhere.example/share/abc", "Unsupported URL: https://vorlix.app/share",
                                     "Unsupported URL: ftp://vorlix.app/share/abc", "Unsupported login request: xyz" }));
    // The total may not move at all, so a lookup of any kind would be noticed, not just one of a
    // share.
    EXPECT_EQ(m_service.requests().size(), requestsBefore);
    EXPECT_FALSE(handler().confirmation());
}

TEST_F(URLActionHandlerIntegration, WithoutACopyTheUserIsAskedAndOpenProjectAddsAndOpensOne)
{
    signInAndLoad();
    // The id is found among other query items and need not come first.
    handler().handle(QUrl("vorlix://share?x=1&id=abc"));
    QMessageBox* box = confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Open \u201CWeather\u201D?"));
    EXPECT_EQ(box->informativeText(), "Someone shared this project with you. Opening it will add a copy to your projects.");
    EXPECT_EQ(buttonTitles(box), (QStringList { "Open Project", "Cancel" }));
    EXPECT_FALSE(box->iconPixmap().isNull());
    // A second link while this one is asked about is dropped.
    handler().handle(QUrl("https://vorlix.app/share/abc"));
    test::settle();
    // Still the one preview of the first link: the second link was dropped before the service was
    // asked, not after.
    EXPECT_EQ(previews, 1);

    click(box, "Open Project");
    ASSERT_TRUE(linkSettled());
    // The copy is not forced, as the user has none yet. Adding a second copy beside an existing
    // one sends true.
    EXPECT_EQ(remixes, std::vector<bool> { false });
    EXPECT_TRUE(spinUntil([&] { return app->appStateManager().openProjectWindowsByID().size() == 1; }));
    EXPECT_EQ(app->appStateManager().openProjectWindowsByID().begin()->second, agentProject("copy-new"));
    EXPECT_FALSE(homeShows());

    // Cancel ends the flow silently; the next link is taken again.
    app->windows().openWindow("home-window");
    // Taken up because the first flow has ended; while a question is open a link would be dropped,
    // as shown above.
    handler().handle(QUrl("vorlix://share?id=abc"));
    click(confirmation(), "Cancel");
    ASSERT_TRUE(linkSettled());
    // The preview is fetched before the question is put, so a cancelled link adds to previews but
    // not to remixes.
    EXPECT_EQ(previews, 2);
    EXPECT_EQ(remixes.size(), 1u);
    EXPECT_FALSE(handler().failureAlert());
}

// The share of an icon-less agent project shows the default icon (a white star on blue); a
// classic share, the icon composed from its symbol and colours; neither the grey placeholder.
TEST_F(URLActionHandlerIntegration, TheConfirmationShowsTheSharedProjectsIcon)
{
    signInAndLoad();
    // Hues run from 0 to 359 and red lies across the join, so its test takes both ends, while blue
    // is a single range.
    const struct {
        bool classic;
        bool (*isHue)(int);
    } cases[] = {
        { false, [](int hue) { return hue > 190 && hue < 250; } },
        { true, [](int hue) { return hue < 20 || hue > 340; } },
    };
    for (const auto& entry : cases) {
        // The classic share is reached when the agent share is not found, so the classic round
        // needs the 404.
        shareMissing = entry.classic;
        if (entry.classic)
            classicShare = JSON({ { "identifier", "abc" }, { "code", "" }, { "icon_symbol", "star.fill" }, { "accent_color", "red" },
                { "foreground_color", "white" }, { "background_color", "red" }, { "project_name", "Weather" } });
        handler().handle(QUrl("vorlix://share?id=abc"));
        QMessageBox* box = confirmation();
        ASSERT_TRUE(box);
        const QImage icon = box->iconPixmap().toImage();
        ASSERT_FALSE(icon.isNull());
        int coloured = 0;
        int ofHue = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QColor pixel = icon.pixelColor(x, y);
                // Leaves out transparent and pale pixels. White and grey have next to no
                // saturation, so neither the star nor a grey placeholder counts as coloured.
                if (pixel.alpha() < 200 || pixel.hsvSaturation() < 100)
                    continue;
                ++coloured;
                ofHue += entry.isHue(pixel.hsvHue()) ? 1 : 0;
            }
        // More than a quarter of the picture has to be coloured: in one of 64 by 64, more than
        // 1024 of 4096 pixels. A grey placeholder stays near zero.
        EXPECT_GT(coloured, icon.width() * icon.height() / 4) << (entry.classic ? "classic" : "agent") << ": the placeholder, not the icon";
        // Allows a tenth of the coloured pixels to be off, as blended edges may be: of 2000, more
        // than 1800 must have the hue.
        EXPECT_GT(ofHue, coloured * 9 / 10) << (entry.classic ? "classic" : "agent");
        // The question has to be closed and the flow ended before the next round, or its link
        // would be dropped.
        click(box, "Cancel");
        ASSERT_TRUE(linkSettled());
    }
}

// Of the four projects \"changed\" is the oldest copy but was updated a month after it was made,
// and \"other\" comes from another share. That leaves \"newer\" of 3 January and \"older\" of 2
// January, and the earlier one opens. It is listed after \"newer\", so taking the first match
// would fail.
TEST_F(URLActionHandlerIntegration, TheOldestUnchangedCopyOpensAtOnceWithoutAskingTheService)
{
    signInAndLoad();
    setAgentProjects({
        userProject("changed", "Weather", "2025-01-01T00:00:00Z", "2025-02-01T00:00:00Z", "abc"),
        userProject("newer", "Weather", "2025-01-03T00:00:00Z", "2025-01-03T00:00:00Z", "abc"),
        userProject("older", "Weather", "2025-01-02T00:00:00Z", "2025-01-02T00:00:00Z", "abc"),
        userProject("other", "Other", "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z", "xyz"),
    });
    const std::size_t requestsBefore = m_service.requests().size();
    handler().handle(QUrl("vorlix://share?id=abc"));
    ASSERT_TRUE(linkSettled());
    EXPECT_EQ(previews, 0);
    EXPECT_FALSE(handler().confirmation());
    ASSERT_TRUE(spinUntil([&] { return !app->appStateManager().openProjectWindowsByID().empty(); }));
    EXPECT_EQ(app->appStateManager().openProjectWindowsByID().begin()->second, agentProject("older"));
    // Looks at the paths and not at the total, because opening a project window may send requests
    // of its own.
    for (std::size_t i = requestsBefore; i < m_service.requests().size(); ++i)
        EXPECT_FALSE(m_service.requests()[i].path.starts_with("/share")) << m_service.requests()[i].path;
}

// An existing project that is not an untouched copy cannot just be opened, so the user chooses.
// The box names the project that \"Open Project\" would open, and the table covers which one that
// is and what each button does.
TEST_F(URLActionHandlerIntegration, AChangedCopyOrTheUsersOwnShareOffersToOpenItOrAddACopy)
{
    signInAndLoad();
    struct Case {
        std::vector<AgentProject> projects;
        const char* button;
        QString information;
        // Empty when no window is expected, in which case the home window must still be showing.
        std::optional<std::string> opened;
        std::vector<bool> remixes;
    };
    const QString changedText = QStringLiteral(
        "You\u2019ve made changes to your existing copy of this shared project (\u201CMy Weather\u201D).\n\nWould you like to open your existing project, or add a new copy of the original?");
    const QString ownText = QStringLiteral(
        "You created this shared project from your project (\u201CForecast\u201D).\n\nWould you like to open your existing project, or add a new copy of the shared project?");
    // Made four days before newerChanged, so this is the copy to be offered when both exist.
    const auto changed = userProject("mine", "My Weather", "2025-01-01T00:00:00Z", "2025-02-01T00:00:00Z", "abc");
    const auto newerChanged = userProject("mine-2", "Weather Again", "2025-01-05T00:00:00Z", "2025-02-05T00:00:00Z", "abc");
    const auto source = userProject("source", "Forecast", "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z", std::nullopt, { "abc" });
    // The first row lists the newer copy first, yet the older one, \"My Weather\", is named and
    // opened. The second adds a copy with force_copy true, since one exists already. The last
    // lists the source first, yet the text is about the changed copy: a copy goes before the
    // user's own source.
    const Case cases[] = {
        { { newerChanged, changed }, "Open Project", changedText, "mine", {} },
        { { changed }, "Add as New Copy", changedText, "copy-new", { true } },
        { { source }, "Open Project", ownText, "source", {} },
        { { source, changed }, "Cancel", changedText, std::nullopt, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        remixes.clear();
        setAgentProjects(c.projects);
        // Walks over a copy of the map, because closing a window takes its entry out of the
        // original during the loop.
        for (const auto& [id, project] : std::unordered_map(app->appStateManager().openProjectWindowsByID()))
            if (auto* window = app->windows().projectWindow(project))
                close(window);
        // Brought back for each round, since opening a project makes the home window go and the
        // cancelled round expects to find it.
        app->windows().openWindow("home-window");
        handler().handle(QUrl("vorlix://share?id=abc"));
        QMessageBox* box = confirmation();
        ASSERT_TRUE(box);
        EXPECT_EQ(buttonTitles(box), (QStringList { "Open Project", "Add as New Copy", "Cancel" }));
        EXPECT_EQ(box->informativeText(), c.information);
        click(box, QString::fromUtf8(c.button));
        ASSERT_TRUE(linkSettled());
        EXPECT_EQ(remixes, c.remixes);
        if (c.opened) {
            ASSERT_TRUE(spinUntil([&] { return !app->appStateManager().openProjectWindowsByID().empty(); }));
            EXPECT_EQ(app->appStateManager().openProjectWindowsByID().begin()->second, agentProject(*c.opened));
        } else {
            EXPECT_TRUE(app->appStateManager().openProjectWindowsByID().empty());
            EXPECT_TRUE(homeShows());
        }
    }
}

// With no classicShare set, the lookup as an agent share and the one as a classic share both get
// 404, and the flow ends in an alert instead of a question.
TEST_F(URLActionHandlerIntegration, AShareNobodyKnowsAlertsThatItFailedToOpen)
{
    signInAndLoad();
    shareMissing = true;
    handler().handle(QUrl("https://vorlix.app/share/abc"));
    ASSERT_TRUE(linkSettled());
    ASSERT_TRUE(handler().failureAlert());
    EXPECT_TRUE(handler().shareLinkState().isErrorPresented.value());
    EXPECT_TRUE(handler().shareLinkState().error);
    EXPECT_EQ(handler().failureAlert()->text(), "Failed to open shared project");
    EXPECT_EQ(handler().failureAlert()->informativeText(), "Please try again");
    EXPECT_EQ(buttonTitles(handler().failureAlert()), QStringList { "OK" });
    click(handler().failureAlert(), "OK");
    // The alert and the flag go together: dismissing the one clears the other.
    EXPECT_FALSE(handler().shareLinkState().isErrorPresented.value());
    EXPECT_TRUE(app->appStateManager().openProjectWindowsByID().empty());
}

// The name comes from the file, with the first free number when it is taken: \"Main\" exists, so
// the first file becomes \"Main 2\"; with \"Main 2\" stored as well, the second becomes \"Main
// 3\".
TEST_F(URLActionHandlerIntegration, SwiftFilesBecomeNumberedClassicProjectsHoldingTheirText)
{
    signInAndLoad();
    auto& storage = app->client().session()->storage();
    storage.putProject(test::project("existing-main", "Main"));
    open(swiftFile("Main.swift", "import SwiftUI\n"));
    // The second file overwrites the first under the same path, so the first text must have
    // reached the service before the next line that writes it.
    ASSERT_TRUE(spinUntil([&] { return imported.size() == 1; }));
    storage.putProject(test::project("existing-main-2", "Main 2"));
    open(swiftFile("Main.swift", ""));
    ASSERT_TRUE(spinUntil([&] { return imported.size() == 2; }));
    EXPECT_EQ(created, (std::vector<std::string> { "Main 2", "Main 3" }));
    EXPECT_EQ(imported, (std::vector<std::string> { "import SwiftUI\n", "" })) << "an empty file is an empty program";
    // c-2 is the second project made, the one from the empty file: an empty program still gets its
    // window.
    ASSERT_TRUE(spinUntil([&] { return app->windows().projectWindow(OpenProject::existing(ProjectReference(ClassicProjectID("c-2")))); }));

    // Other extensions, in any case, are dropped without a word; unreadable text is one line.
    open(swiftFile("Main.SWIFT", "let a = 1"));
    open(swiftFile("notes.txt", "hello"));
    // The byte c3 opens a two-byte UTF-8 character, but 28 cannot continue one, so the file is not
    // valid text.
    open(swiftFile("Broken.swift", "let s = \"\xc3\x28\""));
    // (The classic windows opened above say how their edit streams fare on the same output.)
    const auto failures = [&] {
        std::vector<std::string> lines;
        for (const auto& line : m_console.lines())
            if (line.starts_with("Failed to import Swift file: "))
                lines.push_back(line);
        return lines;
    };
    // Waits for the first line, then settles, so that a second one from the two dropped files
    // would have time to appear before the count.
    ASSERT_TRUE(spinUntil([&] { return !failures().empty(); }));
    test::settle();
    EXPECT_EQ(failures().size(), 1u) << ::testing::PrintToString(m_console.lines());
    // Still the two from before: the unreadable file was turned down before a project was made for
    // it.
    EXPECT_EQ(created.size(), 2u);
}

// Creating the project and sending its code are two requests. The refusal meets the second, so the
// project c-1 already exists and stays in the session, while the window, which would come after
// the import, does not open.
TEST_F(URLActionHandlerIntegration, WhenTheServiceRefusesTheCodeTheNewProjectStaysAndNoWindowOpens)
{
    signInAndLoad();
    refuseCode = true;
    open(swiftFile("Refused.swift", "print(1)"));
    ASSERT_TRUE(spinUntil([&] { return !m_console.lines().empty(); }));
    EXPECT_TRUE(m_console.lines()[0].starts_with("Failed to import Swift file: "));
    EXPECT_EQ(created, std::vector<std::string> { "Refused" });
    EXPECT_TRUE(app->client().session()->projects().contains(ClassicProjectID("c-1")));
    EXPECT_EQ(app->windows().projectWindowCount(), 0u);
}

// The URL goes in through the application, since there is no active handler before sign-in. It has
// to wait in silence and then be carried out exactly once: the comparison is with the whole
// console, so a second line would fail.
TEST_F(URLActionHandlerIntegration, URLsThatCameBeforeTheSignedInListAreCarriedOutOnceItIsMade)
{
    app->openURL(QUrl("vorlix://login-request/early"));
    EXPECT_TRUE(m_console.lines().empty());
    signInAndLoad();
    EXPECT_TRUE(spinUntil([&] { return m_console.lines() == std::vector<std::string> { "Unsupported login request: early" }; }));
}

TEST_F(URLActionHandlerIntegration, ASecondStartOfTheProgramHandsItsLinkOverAndExits)
{
    // The test's own private runtime folder, which the second start inherits.
    const std::filesystem::path runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    ASSERT_FALSE(runtime.empty());
    signInAndLoad();
    // The listening has to begin before the second start, which would otherwise find no running
    // instance to hand its link to.
    ASSERT_TRUE(app->acceptOpenedURLs());

    QProcess second;
    second.start(QStringLiteral(VORLIX_APP_PATH), { QStringLiteral("vorlix://share?id=abc") });
    // Blocks without running this thread's event loop, so the second start has to finish without
    // waiting for the question. The box appears during the wait in confirmation().
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    QMessageBox* box = confirmation();
    ASSERT_TRUE(box) << "the running instance asks about the link";
    EXPECT_EQ(box->text(), QStringLiteral("Open \u201CWeather\u201D?"));
    click(box, "Cancel");
    ASSERT_TRUE(linkSettled());

    // Only a line within the limit, and only a URL of ours, is heard.
    const std::string tooLong = "vorlix://share?id=" + std::string(OpenedURLChannel::maximumMessageLength, 'a') + "\n";
    // The letters alone fill the limit, and the 18 characters before them and the line's end take
    // the message over it. The sender refuses such a message itself.
    EXPECT_FALSE(OpenedURLChannel::send(QUrl(QString::fromStdString(tooLong))));
    // Written to the socket directly, past the sender's check, so that the receiver's own limit is
    // what is tested. The next message is short enough but is no URL.
    LocalSocketChannel::deliver(OpenedURLChannel::socketPath().string(), tooLong);
    LocalSocketChannel::deliver(OpenedURLChannel::socketPath().string(), "not a url at all\n");
    test::settle();
    // The one preview is that of the link handed over; neither of the two messages led to a
    // lookup.
    EXPECT_EQ(previews, 1);
    // The folder of the socket must be open to its owner alone, exactly 0700. The mask drops the
    // set-id and sticky bits, which are not part of the question.
    EXPECT_EQ(std::filesystem::status(runtime / "app.vorlix.vorlixapp").permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

// Needs no sign-in. Either answer records that the question was put; \"Keep Awake\" alone turns
// the setting on and takes the sleep assertion.
TEST_F(URLActionHandlerIntegration, TheKeepAwakeQuestionIsAnsweredOnceEitherWay)
{
    app->setShowingKeepAwakePrompt(true);
    QMessageBox* box = app->keepAwakePrompt().alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Keep this computer awake?");
    EXPECT_EQ(box->informativeText(),
        "Vorlix is hosting a remote session. Keep this computer awake so remote sessions stay reachable?\n\nThis can be changed later in Settings.");
    EXPECT_EQ(buttonTitles(box), (QStringList { "Keep Awake", "Not Now" }));
    click(box, "Not Now");
    EXPECT_FALSE(app->isShowingKeepAwakePrompt());
    EXPECT_TRUE(settingValue<SettingsKeys::HasShownKeepAwakePrompt>(*m_defaults));
    EXPECT_FALSE(settingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults));
    EXPECT_FALSE(app->sleepAssertion());
    // A remote client connecting is what normally brings up the question, and the recorded answer
    // now keeps it away.
    app->remoteClientDidConnect();
    EXPECT_FALSE(app->isShowingKeepAwakePrompt()) << "asked once";

    // Forgets that the question was put, so the next connection asks again and the other answer
    // can be tried in the same application.
    setSettingValue<SettingsKeys::HasShownKeepAwakePrompt>(*m_defaults, false);
    app->remoteClientDidConnect();
    ASSERT_TRUE(app->keepAwakePrompt().alert());
    click(app->keepAwakePrompt().alert(), "Keep Awake");
    EXPECT_TRUE(settingValue<SettingsKeys::HasShownKeepAwakePrompt>(*m_defaults));
    EXPECT_TRUE(settingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults));
    EXPECT_TRUE(app->sleepAssertion()) << "the inhibitor is held";
    EXPECT_FALSE(app->isShowingKeepAwakePrompt());
}

} // namespace
} // namespace vorlix::URLActionHandlerIntegrationTests
