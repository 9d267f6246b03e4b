// The About window: our version as declared, the shipped agent's version once (and only if)
// it answers within its limit, the acknowledgements, and one window however often it opens.
#include "App/Menus/AboutView.h"

#include "AI/Agent/AgentAuthTestsSupport.h"
#include "App/Windows/WindowManager.h"
#include "Base/Async/Event.h"
#include "Foundation/Platforms/BundleInfo.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Transcript/Cells/TranscriptLinkOpener.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace vorlix {
namespace {

using test::spinUntil;

TEST(AboutView, ShowsTheDeclaredVersionAndBuildWithUnknownForWhatIsMissing)
{
    struct Case {
        BundleInfo bundle;
        const char* line;
    };
    const Case cases[] = {
        { { "app.vorlix", "1.4", "212" }, "Version 1.4 (212)" },
        { { "app.vorlix", "1.4", std::nullopt }, "Version 1.4 (Unknown)" },
        { {}, "Version Unknown (Unknown)" },
    };
    for (const auto& c : cases) {
        BundleInfo::Override declared(c.bundle);
        AboutView view([](std::stop_token) -> Task<std::optional<std::string>> { co_return std::nullopt; });
        EXPECT_EQ(view.versionLabel()->text().toStdString(), c.line);
    }
}

TEST(AboutView, TheAgentLineAppearsWhenTheAnswerArrivesAndNotAtAllWithoutOne)
{
    auto answered = std::make_shared<Event>();
    auto version = std::make_shared<std::optional<std::string>>();
    int asked = 0;
    AboutView view([answered, version, &asked](std::stop_token stop) -> Task<std::optional<std::string>> {
        ++asked;
        co_await answered->wait(stop);
        auto answer = *version;
        co_return answer;
    });
    view.show();
    test::settle();
    EXPECT_FALSE(view.agentLabel()->isVisible());
    *version = "2.1.3";
    answered->set();
    ASSERT_TRUE(spinUntil([&] { return view.agentLabel()->isVisible(); }));
    EXPECT_EQ(view.agentLabel()->text(), "Claude Agent 2.1.3");

    // Shown anew, it asks again and shows nothing until the answer, here none.
    view.hide();
    *answered = Event();
    *version = std::nullopt;
    view.show();
    EXPECT_FALSE(view.agentLabel()->isVisible());
    answered->set();
    test::settle();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(view.agentLabel()->isVisible());
    EXPECT_EQ(view.claudeVersion(), std::nullopt);
}

TEST(AboutView, AnAgentThatDoesNotAnswerWithinItsLimitIsStoppedAndShowsNoLine)
{
    test::AgentResources resources;
    const auto pidFile = test::temporaryRoot() / "claude.pid";
    resources.install("claude", "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 60\n");
    const auto started = std::chrono::steady_clock::now();
    AboutView view;
    view.show();
    ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(pidFile); }));
    std::string pid;
    ASSERT_TRUE(spinUntil([&] {
        std::ifstream(pidFile) >> pid;
        return !pid.empty();
    }));
    // Gone once the limit has passed: no process of that number is left to signal.
    ASSERT_TRUE(spinUntil([&] { return !std::filesystem::exists("/proc/" + pid); }, std::chrono::seconds(15)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, AboutView::agentVersionLimit - std::chrono::milliseconds(500));
    test::settle();
    EXPECT_FALSE(view.agentLabel()->isVisible());
}

TEST(AboutView, AcknowledgementsOpenTheShippedFileOrNothing)
{
    test::AgentResources resources;
    std::vector<QUrl> opened;
    TranscriptLinkOpener::setOpener([&](const QUrl& url) { opened.push_back(url); });
    AboutView view([](std::stop_token) -> Task<std::optional<std::string>> { co_return std::nullopt; });
    view.acknowledgementsButton()->click();
    EXPECT_TRUE(opened.empty());
    const auto file = std::filesystem::path(std::getenv("VORLIX_RESOURCES_DIR")) / "Acknowledgements.txt";
    std::ofstream(file) << "Thanks\n";
    view.acknowledgementsButton()->click();
    TranscriptLinkOpener::setOpener({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

TEST(AboutView, OpeningTheWindowTwiceBringsTheOneWindowForward)
{
    WindowManager windows;
    windows.declareWindow({ "about", "About Vorlix", [] { return makeAboutWindow(); } });
    QWidget* first = windows.openWindow("about");
    QWidget* second = windows.openWindow("about");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->windowTitle(), "About Vorlix");
    EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    first->close();
    EXPECT_EQ(windows.openWindow("about"), first);
    first->close();
}

} // namespace
} // namespace vorlix
