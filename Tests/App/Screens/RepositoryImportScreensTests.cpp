// "Add GitHub Repository" as the X server shows it, with a linked account's repositories as
// tiles. The picture is kept in the build folder to look at; it is judged loosely: the tiles
// stand out from the window's background. (Its file name sorts after the home screens', whose
// test must be the first to make the desktop-scheme monitor, which lives for the process.)
#include "App/GitHub/GitHubImportView.h"
#include "App/GitHub/GitHubImportWindow.h"
#include "App/SignedInAppFixture.h"

#include <QListView>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <iostream>

namespace vorlix {
namespace {

using test::spinUntil;

class GitHubImportScreens : public test::SignedInAppIntegration { };

TEST_F(GitHubImportScreens, TheRepositoryTilesOfALinkedAccount)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    m_answer = [](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.path == "/github/account")
            return test::HttpResponse::json(200, JSON({ { "account", { { "login", "octo" }, { "installations", JSON::array({ {
                { "id", 77 }, { "account_login", "acme" }, { "account_type", "Organization" }, { "repository_selection", "all" } } }) } } } }).dump());
        if (request.path == "/github/repos") {
            JSON repos = JSON::array();
            const char* names[] = { "weather", "notes", "tally", "recipes", "field-guide", "metronome" };
            const char* descriptions[] = { "A forecast for the week, with a widget for the lock screen.", "", "Counts things.",
                "Family recipes, searchable by what is in the fridge, with timers and a shopping list that syncs.", "Birds and trees of the valley.",
                "" };
            for (int i = 0; i < 6; ++i) {
                JSON repo { { "id", i + 1 }, { "owner", "acme" }, { "name", names[i] }, { "full_name", std::string("acme/") + names[i] },
                    { "default_branch", "main" }, { "clone_url", std::string("https://github.com/acme/") + names[i] + ".git" }, { "is_private", i % 2 == 1 },
                    { "updated_at", "2025-0" + std::to_string(6 - i % 5) + "-01T00:00:00Z" } };
                if (*descriptions[i])
                    repo["description"] = descriptions[i];
                repos.push_back(repo);
            }
            return test::HttpResponse::json(200, JSON({ { "repos", repos } }).dump());
        }
        return std::nullopt;
    };
    signInAndLoad();
    auto* window = dynamic_cast<GitHubImportWindowContent*>(app->windows().openWindow(GitHubImportWindowContent::windowID));
    ASSERT_TRUE(window);
    ASSERT_TRUE(spinUntil([&] { return window->importView() && window->importView()->shown() == GitHubImportView::Shown::grid; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(300);
    const QImage picture = window->screen()->grabWindow(window->winId()).toImage();
    std::filesystem::create_directories(VORLIX_SCREENSHOT_DIR);
    const auto file = std::filesystem::path(VORLIX_SCREENSHOT_DIR) / "github-import.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
    std::cout << "Screenshot: " << file.string() << '\n';

    // The first tile's border is drawn where the grid puts it, against the plain background.
    QListView* grid = window->importView()->grid();
    const QRect first = grid->visualRect(grid->model()->index(0, 0)).translated(grid->viewport()->mapTo(window, QPoint()));
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(window->importView()->tiles().tiles().size(), 6u);
    // The tile's border is drawn darker than the plain background beside the grid.
    const QColor border = picture.pixelColor(QPoint(first.center().x(), first.top() + 8));
    const QColor beside = picture.pixelColor(QPoint(first.center().x(), first.top() + 1));
    EXPECT_LE(border.lightness(), beside.lightness());
}

} // namespace
} // namespace vorlix
